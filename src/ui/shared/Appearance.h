#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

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

signals:
    void darkChanged();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read();
    void apply(const QVariant& scheme);

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_overridden = false;
};

} // namespace kq
