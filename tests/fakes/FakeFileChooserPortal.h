#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kq {

// The desktop portal's file chooser on the session bus (org.freedesktop.portal.Desktop) with a
// connection of its own: records each OpenFile request and lets the test play the user (choose
// a file or cancel). Start it before anything asks for the name.
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // One filter of "filters": its name and its rules, by kind.
    struct Filter {
        QString name;
        QStringList globs;
        QStringList mimeTypes;
    };
    struct Request {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QList<Filter> filters;
        QString handle;
    };

    explicit FakeFileChooserPortal(QObject* parent = nullptr);
    ~FakeFileChooserPortal() override;

    bool isRegistered() const { return m_registered; }
    QList<Request> requests() const { return m_requests; }

    // Answers the newest request: the user chose `file` / closed the dialog.
    void choose(const QString& fileUri);
    void cancel();

public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title,
                             const QVariantMap& options);

signals:
    void requested();

private:
    void respond(uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    QString m_connectionName;
    bool m_registered = false;
    QList<Request> m_requests;
};

} // namespace kq
