#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;

namespace kq {

// One palvox-kq per user session. The first launch owns the bus name net.palvox.kq and answers
// org.freedesktop.Application; a later launch (the browser opening a kqmobile: URL, or the user
// starting the app again) hands its URL or a plain activation to it and exits. Without a
// session bus a per-user local socket does the same job.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString busName = QStringLiteral("net.palvox.kq");
    static inline const QString objectPath = QStringLiteral("/net/palvox/kq");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    enum class Transport { Auto, LocalSocket };
    enum class Outcome { Primary, HandedOff, Failed };

    // Only "kqmobile:" URLs are taken, judged on the raw text: QUrl would lower-case the scheme
    // and trim what surrounds it.
    static bool isAcceptedUrl(const QString& text);
    // The first accepted URL among the program's arguments (the program name excluded).
    static std::optional<QString> urlArgument(const QStringList& arguments);
    // The per-user socket of the fallback hand-off.
    static QString socketPath();

    explicit SingleInstance(Transport transport = Transport::Auto, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or hands `url` (none: a plain activation) to the one that
    // runs and reports HandedOff, after which the caller exits.
    Outcome start(const std::optional<QString>& url);

    // Entry points of the exported interface and the socket.
    void deliver(const QStringList& urls);
    void activate();

signals:
    // On the main thread, for each URL another launch hands over.
    void urlReceived(const QString& url);
    // Another launch brought no URL: show the main window.
    void activated();

private:
    Outcome startOnBus(const std::optional<QString>& url);
    Outcome startOnSocket(const std::optional<QString>& url);

    Transport m_transport;
    bool m_ownsBusName = false;
    QLocalServer* m_server = nullptr;
};

} // namespace kq
