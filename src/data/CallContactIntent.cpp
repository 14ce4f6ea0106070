/*
 * Turns a desktop search pick into a dial signal, logged first under "siri".
 */
#include "data/CallContactIntent.h"

#include "data/Log.h"

namespace kq {

void CallContactIntent::perform(const DirectoryContact& contact)
{
    log(QStringLiteral("siri"), QStringLiteral("call %1 (%2)").arg(contact.name, contact.id),
        LogLevel::Info);
    emit dial(contact.id);
}

} // namespace kq
