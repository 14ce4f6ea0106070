// The SIP core as the app loads it (SipModule.h). The tests of the core link kq_core directly.
#include "app/SipModule.h"

#include "core/CreateSipClient.h"

#include <QtGlobal>

namespace {

kq::core::SipClient* createClient(const kq::core::SipAccount& account,
                                  std::shared_ptr<kq::core::ClientDelegate> delegate)
{
    return kq::core::createSipClient(account, std::move(delegate)).release();
}

void startLogging(const QString& filter, const kq::core::CoreLogSink& sink)
{
    kq::core::initLogging(filter);
    kq::core::setLogSink(sink);
}

} // namespace

extern "C" Q_DECL_EXPORT const kq::sipModule::Entries kq_module{
    kq::loadedModule::header<kq::sipModule::Entries>(kq::sipModule::kind),
    createClient,
    kq::core::finishStoppedClients,
    startLogging,
};
