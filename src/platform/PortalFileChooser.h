#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace kq {

// Client of the desktop portal's file chooser (org.freedesktop.portal.FileChooser on the
// session bus): the desktop's own dialog, also for a sandboxed app. Asynchronous; a missing
// portal, a portal without a file chooser or an error answer is reported as unavailable, so the
// caller can offer another chooser. Main thread.
class PortalFileChooser : public QObject {
    Q_OBJECT

public:
    // A filter the user can choose in the dialog: files that match any of its globs ("*.png",
    // matched as written) or are of any of its MIME types ("image/png", whatever the name).
    struct Filter {
        QString name;
        QStringList globs;
        QStringList mimeTypes;
    };

    // Time for the portal to start (it is started on demand) and answer the request.
    static constexpr int callTimeoutMs = 5000;

    explicit PortalFileChooser(QObject* parent = nullptr);
    explicit PortalFileChooser(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalFileChooser() override;

    // Asks the user for one existing file. `parentWindow` is the portal's window identifier
    // ("x11:1a00003") or empty. A newer request replaces one still open: only its answer counts.
    void openFile(const QString& parentWindow, const QString& title, const QList<Filter>& filters);

signals:
    void chosen(const QUrl& file);
    void cancelled();
    // No portal took the request; `reason` is for the log.
    void unavailable(const QString& reason);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stopListening();

    QDBusConnection m_bus;
    QString m_requestPath; // the request whose answer counts
    uint m_nextToken = 1;
};

} // namespace kq
