/*
 * Keeps the last reported failure text. It signals errorChanged only on a change, failed on every
 * report, and clearing only when non-empty.
 */
#include "session/ReportingPart.h"

namespace kq {

ReportingPart::~ReportingPart() = default;

void ReportingPart::report(const QString& text)
{
    if (text != m_error) {
        m_error = text;
        emit errorChanged();
    }
    emit failed(text);
}

void ReportingPart::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit errorChanged();
}

} // namespace kq
