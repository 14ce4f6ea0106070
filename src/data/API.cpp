#include "data/API.h"

#include "data/JsonWriter.h"
#include "data/Log.h"
#include "data/NetworkThread.h"
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <algorithm>

namespace kq {

// One token renewal shared by every caller that needs a token while it runs.
struct API::Renewal : QObject {
    Q_OBJECT
public:
    bool done = false;
    QString token;
    std::exception_ptr error;
signals:
    void finished();
};

// The one Keychain read of the refresh token that every caller asking meanwhile waits for.
struct API::TokenRead : QObject {
    Q_OBJECT
signals:
    void finished();
};

namespace {

QString firstCharacters(const QString& text, int count)
{
    // User-perceived characters: a flag or an accented letter is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count || finder.position() < 0 ? text : text.left(finder.position());
}

[[noreturn]] void cancelled()
{
    throw API::TransportError(QNetworkReply::OperationCanceledError,
                              QStringLiteral("The request was cancelled."));
}

} // namespace

const char* API::Error::what() const noexcept
{
    m_what = description().toUtf8();
    return m_what.constData();
}

API::OverBound::OverBound(Kind kind, qint64 bytes)
    : TransportError(
          kind == Kind::TooLarge ? QNetworkReply::UnknownContentError : QNetworkReply::TimeoutError,
          kind == Kind::TooLarge
              ? QCoreApplication::translate("API",
                                            "The server's answer was too large (over %1 KB).")
                    .arg(bytes / 1024)
              : QCoreApplication::translate("API", "The server's answer was too slow.")),
      m_kind(kind)
{}

API::Failure API::Failure::http(qint64 status, QString text)
{
    return Failure(Kind::Http, status, std::move(text));
}

API::Failure API::Failure::oauth(QString text)
{
    return Failure(Kind::OAuth, 0, std::move(text));
}

API::Failure API::Failure::signedOut()
{
    return Failure(Kind::SignedOut, 0, {});
}

QString API::Failure::description() const
{
    switch (m_kind) {
    case Kind::Http:
        return QStringLiteral("HTTP %1: %2").arg(m_status).arg(firstCharacters(m_text, 200));
    case Kind::OAuth:
        return QStringLiteral("OAuth: ") + m_text;
    case Kind::SignedOut:
        break;
    }
    return QCoreApplication::translate("API", "Signed out. Please sign in again.");
}

QString API::KeychainError::description() const
{
    return QCoreApplication::translate("API", "The sign-in could not be saved in the keyring: %1")
        .arg(m_reason);
}

API::Tokens API::Tokens::read(const JsonReader& json)
{
    const QString expiresIn = QStringLiteral("expires_in");
    const qint64 lifetime = json.integer(expiresIn);
    // A token that expired before it was issued is no answer to store.
    if (lifetime < 0)
        throw JsonReader::Error(
            expiresIn,
            QStringLiteral("key \"%1\": a negative lifetime, %2").arg(expiresIn).arg(lifetime));
    return Tokens{json.string(QStringLiteral("access_token")),
                  json.string(QStringLiteral("refresh_token")), lifetime};
}

QJsonObject API::Tokens::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("access_token"), access_token)
        .put(QStringLiteral("refresh_token"), refresh_token)
        .put(QStringLiteral("expires_in"), expires_in)
        .object();
}

QByteArray API::Answer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

API::API(QUrl server, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_network(std::make_unique<NetworkThread>()),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{}

API::~API()
{
    *m_alive = false;
    // Waiting coroutines resume with a cancellation and touch nothing of this object.
    m_network.reset();
}

QString API::keychainAccount() const
{
    return m_server.toString();
}

bool API::hasRefreshToken() const
{
    if (m_refreshToken)
        return m_refreshToken->has_value();
    return Keychain::get(keychainService, keychainAccount()).has_value();
}

QUrl API::url(const QString& path) const
{
    const QString text = m_server.toString(QUrl::FullyEncoded);
    const QUrl base = text.endsWith(u'/') ? m_server : QUrl(text + u'/');
    return base.resolved(QUrl(path));
}

QUrl API::endpoint(const QUrl& server, const QString& component)
{
    QUrl url = server;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/' + component, QUrl::TolerantMode);
    return url;
}

bool API::isOwnOrigin(const QUrl& url) const
{
    auto defaultPort = [](const QUrl& u) {
        return u.scheme() == QLatin1String("https") ? 443 : 80;
    };
    return url.scheme() == m_server.scheme() && url.host() == m_server.host() &&
           url.port(defaultPort(url)) == m_server.port(defaultPort(m_server));
}

API::AnswerBound API::defaultBound(AnswerKind kind)
{
    using namespace std::chrono_literals;
    switch (kind) {
    case AnswerKind::Record:
        return {1024 * 1024, 60s};
    case AnswerKind::List:
        return {32 * 1024 * 1024, 120s};
    case AnswerKind::Picture:
        return {8 * 1024 * 1024, 60s};
    case AnswerKind::Audio:
        return {64 * 1024 * 1024, 300s};
    case AnswerKind::Probe:
        return {64 * 1024, 10s};
    }
    return {1024 * 1024, 60s};
}

API::AnswerBound API::bound(AnswerKind kind) const
{
    return m_bounds[int(kind)];
}

void API::setBound(AnswerKind kind, AnswerBound bound)
{
    m_bounds[int(kind)] = bound;
}

QCoro::Task<API::Response> API::perform(QNetworkRequest request, QByteArray method,
                                        std::optional<QByteArray> body, AnswerKind kind)
{
    // QNetworkAccessManager would also read file:, qrc: and data: URLs; a server never means those.
    const QString scheme = request.url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw TransportError(QNetworkReply::ProtocolUnknownError,
                             QStringLiteral("Unsupported URL scheme: \"%1\"").arg(scheme));
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto alive = m_alive;
    const AnswerBound limit = bound(kind);
    NetworkThread::Request sending{std::move(request),
                                   std::move(method),
                                   std::move(body),
                                   limit.bytes,
                                   errorBodyBytes,
                                   limit.deadline,
                                   kind == AnswerKind::Picture};
    const NetworkThread::Result result = co_await m_network->send(std::move(sending));
    if (!*alive)
        cancelled();
    // Any answer, an error page too, shows the server is there.
    if (result.status != 0)
        emit answered();
    using End = NetworkThread::Result::End;
    switch (result.end) {
    case End::Answered:
        co_return Response{result.body, result.status, result.headers};
    case End::TooLarge:
        throw OverBound(OverBound::Kind::TooLarge, limit.bytes);
    case End::TooSlow:
        throw OverBound(OverBound::Kind::TooSlow, limit.bytes);
    case End::NotAPicture:
        throw TransportError(
            QNetworkReply::UnknownContentError,
            QCoreApplication::translate("API", "The server's answer is not a picture."));
    case End::Failed:
        break;
    }
    throw TransportError(result.error, result.errorText);
}

QCoro::Task<> API::probe()
{
    // Any page will do, an error page or one past the probe's bound too: only whether anything
    // answers is asked.
    try {
        co_await perform(QNetworkRequest(m_server), "GET", std::nullopt, AnswerKind::Probe);
    } catch (const TransportError& error) {
        if (error.code() != QNetworkReply::UnknownContentError)
            throw;
    }
}

QCoro::Task<API::Answer> API::send(QString path, QByteArray method, std::optional<QByteArray> body,
                                   Headers headers, AnswerKind kind)
{
    co_return co_await sendOnce(std::move(path), std::move(method), std::move(body),
                                std::move(headers), kind, false);
}

QCoro::Task<API::Answer> API::sendOnce(QString path, QByteArray method,
                                       std::optional<QByteArray> body, Headers headers,
                                       AnswerKind kind, bool retried)
{
    auto alive = m_alive;
    // QUrl decodes "%2E" and removes dot segments, so an id "." or ".." would change the shape
    // of the path; such a request is refused before anything is sent.
    // Split the encoded path: an id holding "/../" keeps its slashes escaped and is one segment.
    const QStringList segments = QUrl(path).path(QUrl::FullyEncoded).split(u'/');
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral("..")))
        throw TransportError(
            QNetworkReply::ProtocolInvalidOperationError,
            QStringLiteral("The request path \"%1\" has a dot segment.").arg(path));
    QNetworkRequest request(url(path));
    if (body)
        request.setRawHeader("Content-Type", "application/json");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    // The bearer token never leaves the server's own origin.
    const bool ownOrigin = isOwnOrigin(request.url());
    if (ownOrigin) {
        const QString token = co_await validToken();
        if (!*alive)
            cancelled();
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }

    const Response response = co_await perform(request, method, body, kind);
    if (!*alive)
        cancelled();
    if (response.status == 401 && !retried && ownOrigin) {
        m_accessToken.reset();
        co_return co_await sendOnce(std::move(path), std::move(method), std::move(body),
                                    std::move(headers), kind, true);
    }
    if ((response.status >= 200 && response.status <= 299) || response.status == 304)
        co_return Answer{response.body, response.status, response.headers};
    throw Failure::http(response.status, QString::fromUtf8(response.body));
}

QCoro::Task<QString> API::validToken(std::chrono::seconds minValidity)
{
    auto alive = m_alive;
    if (m_accessToken && m_accessExpiry && *m_accessExpiry > m_clock().addSecs(minValidity.count()))
        co_return QString(*m_accessToken); // a copy: QCoro moves from lvalues it returns

    std::shared_ptr<Renewal> renewal = m_renewal;
    if (!renewal) {
        renewal = std::make_shared<Renewal>();
        m_renewal = renewal;
        try {
            renewal->token = co_await refresh();
        } catch (...) {
            renewal->error = std::current_exception();
        }
        renewal->done = true;
        // Sign-out may have detached this renewal already; a failed one is never reused.
        if (*alive && m_renewal == renewal)
            m_renewal.reset();
        emit renewal->finished();
    } else if (!renewal->done) {
        co_await qCoro(renewal.get(), &Renewal::finished);
    }
    if (!*alive)
        cancelled();
    if (renewal->error)
        std::rethrow_exception(renewal->error);
    co_return QString(renewal->token); // a copy: every waiter reads the same token
}

QCoro::Task<QString> API::refresh()
{
    auto alive = m_alive;
    const quint64 generation = m_generation;
    const std::optional<QString> refreshToken = co_await this->refreshToken();
    if (!*alive)
        cancelled();
    if (!refreshToken || generation != m_generation)
        throw Failure::signedOut();

    // Built before the co_await: GCC 12 miscompiles braced lists that span one.
    Form form;
    form.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    form.append({QStringLiteral("client_id"), clientId});
    form.append({QStringLiteral("refresh_token"), *refreshToken});
    std::optional<Tokens> tokens;
    bool rejected = false;
    try {
        tokens = co_await postToken(std::move(form));
    } catch (const Failure& failure) {
        if (!*alive)
            cancelled();
        if (failure.kind() != Failure::Kind::OAuth ||
            failure.text() != QLatin1String("invalid_grant"))
            throw;
        rejected = true;
    }
    if (rejected) {
        // The server no longer knows this sign-in. After a sign-out the item may already belong
        // to a newer sign-in, so only the generation that read it may delete it.
        if (generation == m_generation) {
            log(QStringLiteral("api"), QStringLiteral("refresh token rejected; signed out"),
                LogLevel::Error);
            m_refreshToken.reset();
            co_await Keychain::erase(keychainService, keychainAccount());
        }
        throw Failure::signedOut();
    }
    if (!*alive)
        cancelled();
    // A sign-out happened while this renewal ran: storing now would sign the user in again.
    if (generation != m_generation)
        throw Failure::signedOut();
    // The renewed tokens serve at once, and the keyring keeps the new refresh token meanwhile:
    // the requests waiting for this renewal need not wait for the keyring too. The Keychain's
    // calls run in order, so a sign-out's removal still comes after this write. A failed write is
    // logged; the token in memory goes on serving this session.
    m_refreshToken = tokens->refresh_token;
    m_tokenRead.reset();
    hold(*tokens);
    [[maybe_unused]] auto keeping = keepRefreshToken(keychainAccount(), tokens->refresh_token);
    co_return QString(tokens->access_token);
}

QCoro::Task<API::Response> API::postForm(QString component, Form form)
{
    QNetworkRequest request(endpoint(m_server, component));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    co_return co_await perform(request, "POST", formBody(form));
}

QCoro::Task<API::Tokens> API::postToken(Form form)
{
    const Response response = co_await postForm(QStringLiteral("oauth/token"), std::move(form));
    if (response.status == 200)
        co_return JsonReader::readDocument<Tokens>(response.body);
    std::optional<QString> code;
    try {
        code = JsonReader(JsonReader::parse(response.body)).string(QStringLiteral("error"));
    } catch (const JsonReader::Error&) {
    }
    if (code)
        throw Failure::oauth(*code);
    throw Failure::http(response.status, QString::fromUtf8(response.body));
}

QCoro::Task<std::optional<QString>> API::refreshToken()
{
    auto alive = m_alive;
    while (!m_refreshToken) {
        if (const std::shared_ptr<TokenRead> running = m_tokenRead) {
            co_await qCoro(running.get(), &TokenRead::finished);
            if (!*alive)
                cancelled();
            continue;
        }
        const auto read = std::make_shared<TokenRead>();
        m_tokenRead = read;
        const quint64 generation = m_generation;
        const std::optional<QString> token =
            co_await Keychain::read(keychainService, keychainAccount());
        const bool live = *alive;
        // A sign-out meanwhile voided this read: what it found may be gone already.
        // Only a token is kept: a sign-in stored later (by this client or another) is found.
        if (live && m_tokenRead == read) {
            m_tokenRead.reset();
            if (generation == m_generation && token)
                m_refreshToken = token;
        }
        emit read->finished();
        if (!live)
            cancelled();
        if (!token && generation == m_generation)
            co_return std::nullopt;
    }
    co_return std::optional<QString>(*m_refreshToken); // a copy: QCoro moves what it returns
}

void API::forgetRefreshToken()
{
    if (!m_tokenRead)
        m_refreshToken.reset();
}

QCoro::Task<KeychainStatus> API::store(Tokens tokens)
{
    auto alive = m_alive;
    const quint64 generation = m_generation;
    const KeychainStatus stored =
        co_await Keychain::write(keychainService, keychainAccount(), tokens.refresh_token);
    if (!*alive)
        co_return stored;
    // A sign-out while the keyring wrote: its removal comes after this write, and nothing of
    // this sign-in is kept in memory.
    if (generation != m_generation)
        co_return stored;
    if (stored) {
        m_refreshToken = tokens.refresh_token;
        m_tokenRead.reset();
    }
    if (!stored) {
        log(QStringLiteral("api"), QStringLiteral("keyring write failed: ") + stored.error,
            LogLevel::Error);
        co_return stored;
    }
    hold(tokens);
    co_return stored;
}

void API::hold(const Tokens& tokens)
{
    m_accessToken = tokens.access_token;
    // Clamped first: seconds from the server times 1000 could overflow 64 bits.
    const qint64 lifetime =
        std::clamp<qint64>(tokens.expires_in, 0, qint64(longestTokenLifetime.count()));
    m_accessExpiry = m_clock().addSecs(lifetime);
}

QCoro::Task<> API::keepRefreshToken(QString account, QString token)
{
    const KeychainStatus stored = co_await Keychain::write(keychainService, account, token);
    if (!stored)
        log(QStringLiteral("api"), QStringLiteral("keyring write failed: ") + stored.error,
            LogLevel::Error);
}

QByteArray API::formBody(const Form& form)
{
    // What a URL query allows stays as it is, except the pair delimiters "&" and "=";
    // "+" is then escaped on its own, since form decoders read it as a space.
    static const QByteArray keep = "!$'()*+,/:;?@";
    QByteArray out;
    for (const auto& [name, value] : form) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name, keep) + '=' + QUrl::toPercentEncoding(value, keep);
    }
    return out.replace("+", "%2B");
}

QCoro::Task<API::LiveFeed> API::liveFeed(std::chrono::seconds minValidity)
{
    auto alive = m_alive;
    const QString token = co_await validToken(minValidity);
    if (!*alive)
        cancelled();
    QUrl feed = url(QStringLiteral("api/live"));
    feed.setScheme(feed.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                           : QStringLiteral("ws"));
    co_return LiveFeed{feed, token, m_accessExpiry.value_or(QDateTime())};
}

QCoro::Task<std::optional<API::Answer>> API::getChanged(QString path, std::optional<QString> etag,
                                                        AnswerKind kind)
{
    Headers headers;
    if (etag)
        headers.append({QByteArrayLiteral("If-None-Match"), etag->toUtf8()});
    Answer answer = co_await send(std::move(path), "GET", std::nullopt, headers, kind);
    if (answer.status == 304)
        co_return std::nullopt;
    co_return answer;
}

std::optional<QString> API::etagOf(const Answer& answer)
{
    if (const QByteArray tag = answer.header("ETag"); !tag.isNull())
        return QString::fromUtf8(tag);
    return std::nullopt;
}

API::Failure API::unexpectedAnswer(const QByteArray& body, int status, const QString& path,
                                   const JsonReader::Error& error)
{
    log(QStringLiteral("api"),
        QStringLiteral("%1: HTTP %2, unexpected body: %3 (%4)")
            .arg(path)
            .arg(status)
            .arg(QString::fromUtf8(body.left(300)), QString::fromUtf8(error.what())),
        LogLevel::Error);
    return Failure::http(status, QCoreApplication::translate(
                                     "API", "Unexpected answer from %1. Is the server up to date?")
                                     .arg(path));
}

QString API::randomURLSafe(int bytes)
{
    QByteArray buffer(bytes, Qt::Uninitialized);
    // The system generator reads the kernel's CSPRNG (getrandom).
    QRandomGenerator::system()->generate(buffer.begin(), buffer.end());
    return QString::fromLatin1(
        buffer.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString API::challenge(const QString& verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

API::Authorization API::authorize(const QUrl& server)
{
    Authorization sign;
    sign.verifier = randomURLSafe(32);
    sign.state = randomURLSafe(16);
    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("client_id"), clientId},
                         {QStringLiteral("redirect_uri"), redirectUri},
                         {QStringLiteral("code_challenge"), challenge(sign.verifier)},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                         {QStringLiteral("state"), sign.state}});
    sign.url = endpoint(server, QStringLiteral("oauth/authorize"));
    sign.url.setQuery(query);
    return sign;
}

QCoro::Task<> API::exchange(QString code, QString verifier)
{
    auto alive = m_alive;
    Form form;
    form.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    form.append({QStringLiteral("client_id"), clientId});
    form.append({QStringLiteral("redirect_uri"), redirectUri});
    form.append({QStringLiteral("code"), code});
    form.append({QStringLiteral("code_verifier"), verifier});
    const Tokens tokens = co_await postToken(std::move(form));
    if (!*alive)
        cancelled();
    // A sign-in that is not in the keyring would be gone at the next launch: say so now.
    const KeychainStatus stored = co_await store(tokens);
    if (!*alive)
        cancelled();
    if (!stored)
        throw KeychainError(stored.error);
}

QCoro::Task<> API::signOut(bool revoke)
{
    auto alive = m_alive;
    // The token to revoke: the one kept, else the Keychain's.
    const std::optional<std::optional<QString>> kept = m_refreshToken;
    ++m_generation;
    m_renewal.reset();
    m_accessToken.reset();
    m_tokenRead.reset();
    m_refreshToken.reset();
    if (revoke) {
        std::optional<QString> refreshToken;
        if (kept)
            refreshToken = *kept;
        else
            refreshToken = co_await Keychain::read(keychainService, keychainAccount());
        if (!*alive)
            co_return;
        if (refreshToken) {
            Form form;
            form.append({QStringLiteral("token"), *refreshToken});
            form.append({QStringLiteral("client_id"), clientId});
            try {
                co_await postForm(QStringLiteral("oauth/revoke"), std::move(form));
            } catch (const std::exception&) {
                // Revocation is a courtesy to the server; the local sign-out happens regardless.
            }
            if (!*alive)
                co_return;
        }
    }
    // A renewal that began while the revocation was under way is void as well.
    ++m_generation;
    m_renewal.reset();
    m_tokenRead.reset();
    m_refreshToken.reset();
    const KeychainStatus removed = co_await Keychain::erase(keychainService, keychainAccount());
    if (!*alive)
        co_return;
    if (!removed)
        log(QStringLiteral("api"), QStringLiteral("keyring removal failed: ") + removed.error,
            LogLevel::Error);
    m_accessToken.reset();
}

} // namespace kq

#include "API.moc"
