#include "StoredSetting.h"

#include "data/Settings.h"

namespace kq {

void StoredSetting::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged();
    // Read at once, so bindings on `value` see the stored text when they are first evaluated.
    load();
}

void StoredSetting::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    if (!m_key.isEmpty())
        Settings().setValue(m_key, value);
    emit valueChanged();
}

void StoredSetting::load()
{
    if (m_key.isEmpty())
        return;
    // A value of another type (hand-edited file) reads as nothing stored.
    Settings settings;
    settings.carryOver(m_key);
    const QVariant stored = settings.value(m_key);
    const QString text = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (text == m_value)
        return;
    m_value = text;
    emit valueChanged();
}

} // namespace kq
