// palvox-kq-contacts: the address book for the app, in a process of its own so that the app does
// not map the address-book service's client libraries. It answers the requests the app writes to
// its stdin on its stdout, one at a time (see ContactWire.h), and ends when the app closes its
// stdin or writes something it cannot read, or when no request came for a while: the book is
// read once after start and written now and then, so between those the helper does not hold its
// libraries in memory; the app starts it again for the next request.
#include "platform/ContactWire.h"
#include "platform/EdsContactStore.h"

#include <fcntl.h>
#include <unistd.h>

int main()
{
    // The frames keep stdout to themselves: whatever the libraries print goes to stderr.
    const int answers = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    kq::EdsContactStore store;
    const int idleMs = kq::helperFrames::idleMilliseconds("PALVOX_KQ_CONTACTS_IDLE_MS");
    for (;;) {
        // Nothing of a request has been read: the app, finding this exit status, sends it again.
        if (!kq::helperFrames::requestComes(idleMs))
            return kq::contactWire::IdleExit;
        const auto request = kq::contactWire::readFrame(STDIN_FILENO, std::nullopt);
        if (!request)
            return 0;
        const auto answer = kq::contactWire::answer(store, *request);
        if (!answer)
            return 2;
        if (!kq::contactWire::writeFrame(answers, *answer))
            return 0;
    }
}
