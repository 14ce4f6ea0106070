#include "session/SessionPart.h"

namespace kq {

SessionPart::~SessionPart() = default;

void SessionPart::report(const QString& text)
{
    if (text != m_error) {
        m_error = text;
        emit errorChanged();
    }
    emit failed(text);
}

void SessionPart::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit errorChanged();
}

} // namespace kq
