#pragma once

#include <QString>

#include <optional>

namespace kq {

// "Open at login" as the desktop keeps it: an XDG autostart entry named after the app in
// $XDG_CONFIG_HOME/autostart. On means the entry exists and is not disabled; off means the
// file is gone.
class Autostart {
public:
    static inline const QString fileName = QStringLiteral("net.palvox.kq.desktop");

    // `program` is what the entry starts (the running executable by default); `folder` the
    // autostart folder (the user's by default).
    explicit Autostart(QString program = {}, QString folder = {});

    QString filePath() const;
    // Read from the disk each time, so a change made elsewhere shows.
    bool isEnabled() const;
    // Writes or removes the entry; the reason it failed, or none.
    std::optional<QString> setEnabled(bool enabled) const;

    // The entry's text for `program`.
    static QString entry(const QString& program);
    // A program path as one argument of an Exec line: quoted when it holds a reserved
    // character, with the desktop-entry escapes (a path must not become a second command).
    static QString execArgument(const QString& program);

private:
    QString m_program;
    QString m_folder;
};

} // namespace kq
