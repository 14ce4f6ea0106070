#pragma once

#include "data/DirectoryContact.h"

#include <QObject>
#include <QString>

namespace kq {

// "Call": a colleague chosen from the desktop's search is called through the app, which
// connects `dial` to the phone's dial-when-registered.
class CallContactIntent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Logs the request ("siri", info) and asks for the contact's id to be dialled exactly as
    // stored. Does not wait for the call.
    void perform(const DirectoryContact& contact);

signals:
    void dial(const QString& number);
};

} // namespace kq
