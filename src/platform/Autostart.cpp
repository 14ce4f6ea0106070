/*
 * Manages the autostart desktop entry. The constructor fills in defaults; isEnabled scans the
 * entry's [Desktop Entry] group on each call; setEnabled writes the entry in one step or deletes
 * the file. entry builds the file's text, using execArgument to quote the program path for the
 * Exec key. Apart from the program and folder, no state is kept between calls.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace kq {

Autostart::Autostart(QString program, QString folder)
    : m_program(std::move(program)), m_folder(std::move(folder))
{
    // Empty arguments fall back to the running executable and to the autostart folder under the
    // user's generic config location.
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationFilePath();
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/autostart");
}

QString Autostart::filePath() const
{
    return QDir(m_folder).filePath(fileName);
}

bool Autostart::isEnabled() const
{
    QFile file(filePath());
    // A missing or unreadable file counts as off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // An entry that the desktop's own settings switched off stays on disk, marked so.
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // A group header switches keys on only for [Desktop Entry], so "Hidden=true" under any
        // other group is ignored.
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            return false;
        if (key == QStringLiteral("X-GNOME-Autostart-enabled") && value == QStringLiteral("false"))
            return false;
    }
    // A readable file with neither switch-off key counts as on, even an empty one.
    return true;
}

std::optional<QString> Autostart::setEnabled(bool enabled) const
{
    const QString path = filePath();
    if (!enabled) {
        QFile file(path);
        // Turning off an entry that is already absent succeeds; otherwise a failed removal returns
        // the file's error text.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return QCoreApplication::translate("Autostart", "Could not remove %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder))
        return QCoreApplication::translate("Autostart", "Could not create the folder %1.")
            .arg(QDir::toNativeSeparators(m_folder));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QCoreApplication::translate("Autostart", "Could not write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    file.write(entry(m_program).toUtf8());
    if (!file.commit())
        return QCoreApplication::translate("Autostart", "Could not write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return std::nullopt;
}

QString Autostart::entry(const QString& program)
{
    // The path is put in through arg, which does not scan the inserted text again, so its doubled
    // percent signs stay as they are.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=palvox KQ\n"
                          "Comment=Make and take calls on your company phone system\n"
                          "Exec=%1\n"
                          "Icon=net.palvox.kq\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "X-PulseAudio-Properties=media.role=phone\n")
        .arg(execArgument(program));
}

QString Autostart::execArgument(const QString& program)
{
    // Reserved characters of the Exec key; such an argument is quoted, and inside quotes ",
    // `, $ and \ take a backslash. "%" is a field code everywhere and is doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString text = program;
    // Percent signs are doubled before the quoting check, since the field-code rule holds inside
    // quotes as well.
    text.replace(u'%', QStringLiteral("%%"));
    const bool quote =
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return reserved.contains(c); });
    if (!quote)
        return text;
    QString quoted;
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The key's value is itself a string whose backslashes are escaped once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

} // namespace kq
