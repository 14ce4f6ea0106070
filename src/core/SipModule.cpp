// The SIP core as the app loads it (app/SipModule.h): libre, librem and OpenSSL are some
// thousands of relocations and several megabytes of mappings that the main window's first frame
// does not need, so the app does not link them; it loads this module when it makes its first
// SIP client. The tests of the core link kq_core directly.
#include "core/CoreLogging.h"
#include "core/CreateSipClient.h"

#include <QtGlobal>

// Throws CoreError as createSipClient does.
extern "C" Q_DECL_EXPORT kq::core::SipClient*
kq_create_sip_client(const kq::core::SipAccount& account,
                     std::shared_ptr<kq::core::ClientDelegate> delegate)
{
    return kq::core::createSipClient(account, std::move(delegate)).release();
}

extern "C" Q_DECL_EXPORT void kq_finish_stopped_sip_clients()
{
    kq::core::finishStoppedClients();
}

extern "C" Q_DECL_EXPORT void kq_start_sip_logging(const QString& filter,
                                                   const kq::core::CoreLogSink& sink)
{
    kq::core::initLogging(filter);
    kq::core::setLogSink(sink);
}
