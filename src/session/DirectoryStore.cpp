#include "session/DirectoryStore.h"

#include "data/API.h"
#include "data/DirectoryCache.h"
#include "data/DirectoryContactQuery.h"
#include "data/Disposal.h"
#include "data/Endpoints.h"
#include "data/PoolTask.h"
#include "session/Assign.h"
#include "session/DirectoryFilter.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionScope.h"

#include <QPointer>

namespace kq {

namespace {

constexpr qsizetype keyLength = 10;

struct NumberKey {
    QString text;
    qsizetype characters = 0;
};

// Only the first entry for a key is kept: the earlier one in the directory wins.
template <class V> void keepFirst(QHash<QString, V>& hash, const QString& key, const V& value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

NumberKey keyOf(const QString& text)
{
    QList<char32_t> numeric;
    for (const char32_t c : text.toUcs4())
        if (QChar::isNumber(c))
            numeric.append(c);
    const qsizetype from = std::max<qsizetype>(0, numeric.size() - keyLength);
    const QList<char32_t> kept = numeric.mid(from);
    return {QString::fromUcs4(kept.constData(), kept.size()), kept.size()};
}

} // namespace

DirectoryStore::DirectoryStore(SessionScope& scope, QObject* parent)
    : QObject(parent), m_scope(scope)
{}

QString DirectoryStore::numberKey(const QString& text)
{
    return keyOf(text).text;
}

QCoro::Task<> DirectoryStore::load()
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    const quint64 request = ++m_lastRequest;
    ++m_inFlight;
    setLoading(true);
    auto answer = co_await scopedAnswer(m_scope, this, fetch(api, m_etag, m_directory));
    if (answer.featureGone)
        co_return;
    // Loads may overlap (set-up, the screen, a picture change): loading until the last ends.
    setLoading(--m_inFlight > 0);
    if (answer.stale)
        co_return;
    // Overlapping loads answer in any order: only the newest request's answer counts, so an
    // older directory (or an older failure) never replaces what a newer answer said.
    if (request != m_lastRequest)
        co_return;
    if (answer.signedOut()) {
        m_scope.signedOutByServer();
        co_return;
    }
    if (answer.failure) {
        setError(answer.failureText());
        co_return;
    }
    if (std::optional<Prepared>& prepared = *answer.value) {
        m_etag = prepared->etag;
        if (!prepared->unchanged) {
            // Asked for here, after the checks above: a copy made for a user signed out
            // meanwhile never reaches the disk (a sign-out's clear() drops a write still waiting).
            DirectoryCache::keepSoon(prepared->copy, std::move(prepared->copyText));
            setDirectory(std::move(prepared->directory), std::move(prepared->index),
                         std::move(prepared->copy));
        }
    }
    setError(std::nullopt);
}

QCoro::Task<std::optional<DirectoryStore::Prepared>>
DirectoryStore::fetch(API* api, std::optional<QString> etag, std::optional<Directory> held)
{
    std::optional<API::Answer> answer =
        co_await api->getChanged(Endpoints::directory(), std::move(etag), API::AnswerKind::List);
    if (!answer)
        co_return std::nullopt;
    // A company's directory runs to thousands: the answer is decoded, compared with the
    // directory held and indexed on the pool, so the window keeps drawing meanwhile.
    co_return co_await onPool(&DirectoryStore::prepare, std::move(answer->body),
                              API::etagOf(*answer), std::move(held));
}

void DirectoryStore::reload()
{
    load();
}

void DirectoryStore::reset()
{
    m_etag.reset();
    setDirectory(std::nullopt, {}, nullptr);
    setError(std::nullopt);
    DirectoryCache::clear();
}

std::optional<DirectoryStore::Entry> DirectoryStore::colleague(const QString& number) const
{
    // No text is no caller, never the user whose extension is blank.
    if (!m_directory || number.isEmpty())
        return std::nullopt;
    // The first user in directory order that matches either way: the lower position wins.
    qsizetype found = m_copy ? m_copy->userWithExtension(number) : -1;
    if (const NumberKey key = keyOf(number); key.characters >= minimumKeyLength) {
        const qsizetype byKey = m_index.userByKey.value(key.text, -1);
        if (byKey >= 0 && (found < 0 || byKey < found))
            found = byKey;
    }
    if (found < 0)
        return std::nullopt;
    return m_directory->users.at(found);
}

const DirectoryStore::Entry* DirectoryStore::user(const QString& id) const
{
    const qsizetype at = m_index.userById.value(id, -1);
    return m_directory && at >= 0 ? &m_directory->users.at(at) : nullptr;
}

QVariant DirectoryStore::colleagueAvatarFor(const QString& number) const
{
    const std::optional<Entry> entry = colleague(number);
    return entry && entry->avatar ? QVariant::fromValue(*entry->avatar) : QVariant();
}

std::optional<QString> DirectoryStore::colleagueName(const QString& number) const
{
    if (number.isEmpty())
        return std::nullopt;
    if (const std::optional<Entry> entry = colleague(number))
        return entry->name;
    // No user has this extension: the first group or flow with it.
    if (m_copy)
        if (std::optional<DirectoryContact> other = m_copy->find(number))
            return other->name;
    return std::nullopt;
}

QList<qsizetype> DirectoryStore::usersMatching(const QString& text) const
{
    QList<qsizetype> found;
    // Folded on the first search of each directory, not while a new directory comes in.
    if (m_directory && m_foldedNames.size() != m_directory->users.size()) {
        m_foldedNames.clear();
        m_foldedNames.reserve(m_directory->users.size());
        for (const Entry& user : m_directory->users)
            m_foldedNames.append(DirectoryContactQuery::folded(user.name));
    }
    const QString needle = DirectoryContactQuery::folded(text);
    for (qsizetype i = 0; i < m_foldedNames.size(); ++i)
        if (m_foldedNames.at(i).contains(needle))
            found.append(i);
    return found;
}

DirectoryStore::Index DirectoryStore::indexOf(const Directory& directory)
{
    Index index;
    const QList<Entry>& users = directory.users;
    index.userById.reserve(users.size());
    for (qsizetype i = 0; i < users.size(); ++i) {
        keepFirst(index.userById, users.at(i).id, i);
        for (const QString& number : users.at(i).numbers.value_or(QStringList()))
            keepFirst(index.userByKey, keyOf(number).text, i);
    }
    return index;
}

DirectoryStore::Prepared DirectoryStore::prepare(const QByteArray& body,
                                                 std::optional<QString> etag,
                                                 const std::optional<Directory>& held)
{
    Prepared prepared;
    prepared.etag = std::move(etag);
    Directory directory = API::decode<Directory>(body);
    if (held && directory == *held) {
        prepared.unchanged = true;
        return prepared;
    }
    directory = Directory::packed(std::move(directory));
    prepared.copy = std::make_shared<const DirectoryCopy>(directory);
    prepared.copyText = prepared.copy->text();
    // The lists' order is left to the first list shown (DirectoryFilter keeps it for the
    // others): collating names maps the collator's code and tables, which an app that never
    // opens the directory would keep resident all day for nothing. Once a list has been sorted
    // they are there anyway, and a list opened after this load finds its order made here.
    if (DirectoryFilter::sortedBefore())
        DirectoryFilter::listingOf(directory, true);
    prepared.index = indexOf(directory);
    prepared.directory = std::move(directory);
    return prepared;
}

void DirectoryStore::setDirectory(std::optional<Directory> directory, Index index,
                                  std::shared_ptr<const DirectoryCopy> copy)
{
    // A load compared them already, on the pool; only a reset or a sign-out comes here with
    // the same (no) directory.
    if (!directory && !m_directory)
        return;
    // What the old directory held (thousands of entries and their look-ups) is let go on the
    // pool.
    disposeApart(std::make_tuple(
        std::exchange(m_directory, std::move(directory)), std::exchange(m_index, std::move(index)),
        std::exchange(m_copy, std::move(copy)), std::exchange(m_foldedNames, {})));
    emit directoryChanged();
}

void DirectoryStore::setLoading(bool loading)
{
    assign(this, m_loading, loading, &DirectoryStore::loadingChanged);
}

void DirectoryStore::setError(const std::optional<QString>& error)
{
    assign(this, m_error, error, &DirectoryStore::errorChanged);
}

} // namespace kq
