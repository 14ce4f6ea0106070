#pragma once

#include "telephony/CallerNames.h"
#include "telephony/DirectoryCopyNames.h"

namespace kq {

// The order in which Phone names a caller the core gave no name for; the first source that
// knows the number wins: the session's colleagues, then the address book, then the directory
// copy. The session plugs in the colleagues and the application entry the address book; the
// copy is always there.
class CallerNameOrder final : public CallerNames {
public:
    CallerNameOrder() = default;
    CallerNameOrder(const CallerNameOrder&) = delete;
    CallerNameOrder& operator=(const CallerNameOrder&) = delete;

    // Sources are not owned and may be null (skipped); they must outlive the lookups.
    void setColleagues(const CallerNames* colleagues) { m_colleagues = colleagues; }
    void setContacts(const CallerNames* contacts) { m_contacts = contacts; }
    // Replaces the directory copy (tests); null restores it.
    void setDirectoryCopy(const CallerNames* copy) { m_copy = copy ? copy : &m_defaultCopy; }

    std::optional<QString> name(const QString& number) const override;

private:
    DirectoryCopyNames m_defaultCopy;
    const CallerNames* m_colleagues = nullptr;
    const CallerNames* m_contacts = nullptr;
    const CallerNames* m_copy = &m_defaultCopy;
};

} // namespace kq
