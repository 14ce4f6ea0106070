#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace kq {

// The app's preferences and small state, in one INI file, under dotted keys ("account.server").
// Cheap to create; every instance in the process sees the same values, and each write is
// flushed at once. Main thread or any thread, one instance per thread.
class Settings {
public:
    // Settings are a few kilobytes; the colleagues' export keeps a line per colleague, some
    // hundred bytes each. A larger file (edited by hand) keeps what fits when first read: its
    // largest values are dropped until the rest fits, the others stay, and the file as it was is
    // set aside, with a log line.
    static constexpr qint64 largestFile = 16 * 1024 * 1024;

    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    // INI files give booleans back as the text "true"/"false" in a later run: both forms count.
    // Anything else is the fallback.
    bool boolean(const QString& key, bool fallback) const;
    QByteArray bytes(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Some preferences were once kept in Qt's default settings file of the application (the
    // organisation's and application's names): when this file lacks the key, the value kept
    // there is copied over, so a user who set it before keeps it. Once copied, the old file is
    // no longer read for it.
    void carryOver(const QString& key);

    // The INI file every Settings uses; empty restores the default under the user's config dir.
    static void setFilePath(const QString& path);
    // The application name the old default settings file was kept under, when the application
    // is now named otherwise; empty: the current name.
    static void setFormerApplicationName(const QString& name);
    static QString filePath();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace kq
