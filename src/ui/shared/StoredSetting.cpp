/*
 * Keeps one settings value in `value`, typed by the fallback: a bool, or a text otherwise. load()
 * reads the key through Settings and keeps the fallback when nothing of the matching kind is
 * stored. setValue writes each accepted change back under the key.
 */
#include "StoredSetting.h"

#include "data/Settings.h"

namespace kq::ui {

void StoredSetting::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged();
    // Read at once, so bindings on `value` see the stored choice when first evaluated.
    load();
}

void StoredSetting::setFallback(const QVariant& fallback)
{
    // Anything that is not a bool is held as its text, so a number fallback makes a text
    // preference.
    const QVariant kept =
        fallback.typeId() == QMetaType::Bool ? fallback : QVariant(fallback.toString());
    // The kind counts as well as the value, so a switch between a boolean and a text fallback is
    // always a change.
    if (kept == m_fallback && kept.typeId() == m_fallback.typeId())
        return;
    m_fallback = kept;
    emit fallbackChanged();
    load();
}

void StoredSetting::setValue(const QVariant& value)
{
    if (isFlag() != (value.typeId() == QMetaType::Bool))
        return;
    const QVariant kept = isFlag() ? value : QVariant(value.toString());
    if (kept == m_value && kept.typeId() == m_value.typeId())
        return;
    m_value = kept;
    // Without a key, the value is kept only in memory.
    if (!m_key.isEmpty())
        Settings().setValue(m_key, m_value);
    emit valueChanged();
}

void StoredSetting::toggle()
{
    if (isFlag())
        setValue(!m_value.toBool());
}

void StoredSetting::load()
{
    QVariant stored = m_fallback;
    if (!m_key.isEmpty()) {
        Settings settings;
        settings.carryOver(m_key);
        if (isFlag()) {
            stored = settings.boolean(m_key, m_fallback.toBool());
        } else if (const QVariant text = settings.value(m_key);
                   text.typeId() == QMetaType::QString) {
            stored = text;
        }
    }
    if (stored == m_value && stored.typeId() == m_value.typeId())
        return;
    m_value = stored;
    emit valueChanged();
}

} // namespace kq::ui
