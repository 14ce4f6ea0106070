/*
 * Relays BuiltInOutputProbe to QML: its answered signal becomes builtInChanged, and an absent
 * answer becomes an invalid QVariant.
 */
#include "OutputProbe.h"

namespace kq {

OutputProbe::OutputProbe(QObject* parent) : QObject(parent)
{
    connect(&m_probe, &BuiltInOutputProbe::answered, this, &OutputProbe::builtInChanged);
}

QVariant OutputProbe::builtIn() const
{
    const std::optional<bool> answer = m_probe.builtIn();
    return answer ? QVariant(*answer) : QVariant();
}

} // namespace kq
