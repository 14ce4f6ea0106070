// palvox-kq-contacts: the address book for the app, in a process of its own so that the app does
// not map the address-book service's client libraries. It answers the requests the app writes to
// its stdin on its stdout, one at a time (see ContactWire.h), and ends when the app closes its
// stdin or writes something it cannot read, or when no request came for a while: the book is
// read once after start and written now and then, so between those the helper does not hold its
// libraries in memory; the app starts it again for the next request.
#include "platform/ContactWire.h"
#include "platform/EdsContactStore.h"

int main(int argc, char* argv[])
{
    int status = 0;
    const std::optional<int> answers = kq::helperFrames::startHelper(argc, argv, status);
    if (!answers)
        return status;
    kq::EdsContactStore store;
    return kq::helperFrames::serve(*answers, "PALVOX_KQ_CONTACTS_IDLE_MS",
                                   [&store](const QByteArray& request) {
                                       return kq::contactWire::answer(store, request);
                                   });
}
