#pragma once

#include <QByteArray>
#include <QString>

namespace kq::live {

// The four frames the client sends: flat JSON objects of strings, as compact UTF-8 text.
struct ClientFrame {
    static QByteArray sub(const QString& topic);
    static QByteArray unsub(const QString& topic);
    // Hands the open connection the token that replaces the expiring one.
    static QByteArray auth(const QString& token);
    static QByteArray pong();
};

} // namespace kq::live
