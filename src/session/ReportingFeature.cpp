/*
 * Holds the text of the last failed action behind the error property. errorChanged fires only when
 * the text changes, while failed fires on every report.
 */
#include "session/ReportingFeature.h"

namespace kq {

ReportingFeature::~ReportingFeature() = default;

void ReportingFeature::report(const QString& text)
{
    if (text != m_error) {
        m_error = text;
        emit errorChanged();
    }
    emit failed(text);
}

void ReportingFeature::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit errorChanged();
}

} // namespace kq
