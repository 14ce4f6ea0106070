#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

class QDBusPendingCallWatcher;

namespace kq {

// Whether the desktop asks for dark colours: the settings portal's
// org.freedesktop.appearance color-scheme, followed through its change signal. Light where there
// is no portal. KQ_COLOR_SCHEME=dark|light overrides the desktop (tests, pictures).
class Appearance : public QObject {
    Q_OBJECT
public:
    explicit Appearance(const QDBusConnection& bus, QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    // True while the environment decides and the portal is not asked.
    bool overridden() const { return m_overridden; }
    // Waits for a running portal's first answer while it is on its way (at most the call's
    // timeout), so that what is drawn next has the desktop's colours. Without this the answer is
    // taken when it comes.
    void waitForAnswer();

signals:
    void darkChanged();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read();
    void takeFirstRead();
    void apply(const QVariant& scheme);

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_overridden = false;
    // The first read while it is on its way.
    QDBusPendingCallWatcher* m_firstRead = nullptr;
};

} // namespace kq
