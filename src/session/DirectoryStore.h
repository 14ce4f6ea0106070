#pragma once

#include "data/Directory.h"
#include "data/DirectoryCopy.h"
#include "session/SessionFeature.h"
#include "telephony/CallerNames.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kq {

class API;
class SessionScope;

// The company directory of the signed-in user: loaded conditionally with its entity tag, handed
// on to the on-disk copy that desktop search reads, and indexed so that naming a caller or a
// row is a hash look-up rather than a scan. Main thread only; what grows with the company (the
// answer's decoding, the comparison with the directory held, the index, the copy) is worked out
// on the thread pool, and the main thread only swaps the result in.
class DirectoryStore : public QObject, public SessionFeature, public CallerNames {
    Q_OBJECT
    Q_PROPERTY(bool hasDirectory READ hasDirectory NOTIFY directoryChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The text of the last failed load; empty after a successful one.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    using Entry = Directory::Entry;

    explicit DirectoryStore(SessionScope& scope, QObject* parent = nullptr);

    const std::optional<Directory>& directory() const { return m_directory; }
    bool hasDirectory() const { return m_directory.has_value(); }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    // The entity tag of the directory held, sent back verbatim with the next load.
    const std::optional<QString>& etag() const { return m_etag; }
    // The next load fetches the whole directory (after the user's own picture changed).
    void dropETag() { m_etag.reset(); }

    // GET with If-None-Match when a tag is held; 304 keeps everything. Never fails outward: a
    // signed-out answer tells the session, any other failure goes to `error` and keeps the
    // directory held.
    QCoro::Task<> load() override;
    // For the views: the same, started and left to run; the properties tell the outcome.
    Q_INVOKABLE void reload();
    // Forgets the directory, its tag and error, and removes the on-disk copy.
    void reset() override;

    // The colleague for a number or extension: the first user, in directory order, whose
    // extension equals the text exactly or, when the text's number key has at least six
    // characters, one of whose numbers has the same key.
    std::optional<Entry> colleague(const QString& number) const;
    // The first user (not group or flow) with this id; none: null. It lasts as long as the
    // directory held.
    const Entry* user(const QString& id) const;
    // The picture reference of colleague(number), for the call's view; undefined when none.
    QVariant colleagueAvatarFor(const QString& number) const;
    // The colleague's name; else the name of the first group, then flow, whose extension equals
    // the text exactly.
    std::optional<QString> colleagueName(const QString& number) const;
    // Names callers for the phone: the colleague with this number, if any.
    std::optional<QString> name(const QString& number) const override
    {
        return colleagueName(number);
    }
    // The positions in `directory()->users` of the users whose name contains the text, ignoring
    // case and accents, in directory order; every user for an empty text. Positions, not
    // copies: a search runs on every keystroke.
    QList<qsizetype> usersMatching(const QString& text) const;

    // The numeric characters of a text (in the Unicode sense), of those the last ten.
    static QString numberKey(const QString& text);
    static constexpr qsizetype minimumKeyLength = 6;

signals:
    void directoryChanged();
    void loadingChanged();
    void errorChanged();

private:
    // Position of the first user with a number key (by extension, the directory's copy looks
    // entries up), and of the first user with an id.
    struct Index {
        QHash<QString, qsizetype> userByKey;
        QHash<QString, qsizetype> userById;
    };
    struct Prepared {
        std::optional<QString> etag;
        // The answer holds the directory held already: nothing else is made.
        bool unchanged = false;
        Directory directory;
        Index index;
        std::shared_ptr<const DirectoryCopy> copy;
        QByteArray copyText; // the copy's on disk
    };
    static Index indexOf(const Directory& directory);
    // The directory's answer, unless the server says it has not changed since `etag`, prepared
    // on the thread pool.
    static QCoro::Task<std::optional<Prepared>> fetch(API* api, std::optional<QString> etag,
                                                      std::optional<Directory> held);
    // Off the main thread: what a directory just loaded needs before it is shown: the answer
    // decoded and compared with the directory `held`, its look-ups and its copy (the lists' order
    // is worked out by the first DirectoryFilter that shows it).
    static Prepared prepare(const QByteArray& body, std::optional<QString> etag,
                            const std::optional<Directory>& held);

    void setDirectory(std::optional<Directory> directory, Index index,
                      std::shared_ptr<const DirectoryCopy> copy);
    void setLoading(bool loading);
    void setError(const std::optional<QString>& error);

    SessionScope& m_scope;
    std::optional<Directory> m_directory;
    std::optional<QString> m_etag;
    std::optional<QString> m_error;
    bool m_loading = false;
    int m_inFlight = 0;
    quint64 m_lastRequest = 0;

    Index m_index;
    // The directory's copy, sharing the directory: its entries by extension.
    std::shared_ptr<const DirectoryCopy> m_copy;
    // Users' names folded for the search.
    mutable QStringList m_foldedNames;
};

} // namespace kq
