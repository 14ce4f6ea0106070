/*
 * Mirrors one boolean setting as a QML property: load() reads it whenever the key or the fallback
 * changes, and setValue writes it back under the key.
 */
#include "StoredFlag.h"

#include "data/Settings.h"

namespace kq::ui {

void StoredFlag::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged();
    // Read at once, so bindings on `value` see the stored choice when first evaluated.
    load();
}

void StoredFlag::setFallback(bool fallback)
{
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    emit fallbackChanged();
    // The fallback decides the value while nothing is stored, so the value is read again.
    load();
}

void StoredFlag::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    if (!m_key.isEmpty())
        Settings().setValue(m_key, value);
    emit valueChanged();
}

void StoredFlag::load()
{
    // Without a key the value is kept and nothing is read.
    if (m_key.isEmpty())
        return;
    Settings settings;
    settings.carryOver(m_key);
    const bool stored = settings.boolean(m_key, m_fallback);
    if (stored == m_value)
        return;
    m_value = stored;
    emit valueChanged();
}

} // namespace kq::ui
