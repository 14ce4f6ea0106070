// The address-book module: Evolution Data Server's store, made for LoadedContactStore.
#include "platform/EdsContactStore.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kq::ContactStore* kq_create_contact_store()
{
    return new kq::EdsContactStore;
}
