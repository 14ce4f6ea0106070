// palvox-kq-keychain: the Secret Service for the app, in a process of its own so that the app
// does not map its client libraries (GIO and what it brings) nor run their D-Bus threads. It
// answers the requests the app writes to its stdin on its stdout, one at a time (see
// KeychainWire.h), and ends when the app closes its stdin or writes something it cannot read,
// or when no request came for a while: the app reads its secrets at start-up and writes them
// at sign-in, and starts the helper again for the next request.
#include "platform/KeychainWire.h"
#include "platform/SecretServiceKeychain.h"

int main(int argc, char* argv[])
{
    int status = 0;
    const std::optional<int> answers = kq::helperFrames::startHelper(argc, argv, status);
    if (!answers)
        return status;
    // Started as the app starts, it connects while the app builds its window.
    kq::SecretServiceKeychain::connectAhead();
    kq::SecretServiceKeychain keychain;
    return kq::helperFrames::serve(*answers, "PALVOX_KQ_KEYCHAIN_IDLE_MS",
                                   [&keychain](const QByteArray& request) {
                                       return kq::keychainWire::answer(keychain, request);
                                   });
}
