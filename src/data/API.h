#pragma once

#include "data/JsonReader.h"
#include "data/PoolTask.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkRequest;

namespace kq {

class NetworkThread;

// The one client of the dashboard server: authenticated requests with the bearer token, the
// token cache and its renewal, and the OAuth sign-in. One per server; lives on the main thread,
// and reads answers on a network thread of its own (NetworkThread).
//
// Operations are coroutines that throw: API::Failure for what the server interface itself
// raises, API::TransportError for the network, JsonReader::Error for an undecodable answer,
// API::KeychainError when a sign-in cannot be kept. Every error's what() is its text for the user.
class API : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Form fields in the order they are written; the server must not depend on it.
    using Form = QList<QPair<QString, QString>>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds defaultMinValidity{30};
    // The longest access-token lifetime believed; a longer one counts as this.
    static constexpr std::chrono::seconds longestTokenLifetime{365 * 24 * 3600};
    // The longest silence while a request runs.
    static constexpr std::chrono::seconds requestTimeout{60};
    // What an answer is expected to be: it bounds how many bytes are read and how long the whole
    // request may take, so neither a huge nor a trickling answer can hold the app.
    // A probe only asks whether the server answers at all.
    enum class AnswerKind { Record, List, Picture, Audio, Probe };
    struct AnswerBound {
        qint64 bytes = 0;
        std::chrono::milliseconds deadline{0};
    };
    static AnswerBound defaultBound(AnswerKind kind);
    // The bound of each kind; tests set small ones.
    AnswerBound bound(AnswerKind kind) const;
    void setBound(AnswerKind kind, AnswerBound bound);
    // Of an error answer only this much is read: its start is what says what went wrong.
    static constexpr qint64 errorBodyBytes = 16 * 1024;
    static inline const QString keychainService = QStringLiteral("net.palvox.kq.oauth");
    static inline const QString clientId = QStringLiteral("kq-mobile");
    static inline const QString redirectUri = QStringLiteral("kqmobile://oauth/callback");

    // Base of the errors API raises; description() is what the user is shown.
    class Error : public std::exception {
    public:
        virtual QString description() const = 0;
        const char* what() const noexcept override;

    private:
        mutable QByteArray m_what;
    };

    class Failure : public Error {
    public:
        enum class Kind { Http, OAuth, SignedOut };
        static Failure http(qint64 status, QString text);
        static Failure oauth(QString text);
        static Failure signedOut();

        Kind kind() const { return m_kind; }
        // The HTTP status of an http failure, else 0.
        qint64 status() const { return m_status; }
        // The whole body (http) or the OAuth error code (oauth).
        const QString& text() const { return m_text; }
        // "HTTP 500: " + the text's first 200 characters, "OAuth: " + the code, or the
        // signed-out text.
        QString description() const override;
        bool operator==(const Failure& other) const
        {
            return m_kind == other.m_kind && m_status == other.m_status && m_text == other.m_text;
        }

    private:
        Failure(Kind kind, qint64 status, QString text)
            : m_kind(kind), m_status(status), m_text(std::move(text))
        {}
        Kind m_kind;
        qint64 m_status;
        QString m_text;
    };

    // No usable answer: connection refused or lost, timeout, cancellation, an unsupported scheme,
    // an answer past its bound (OverBound).
    class TransportError : public Error {
    public:
        TransportError(QNetworkReply::NetworkError code, QString text)
            : m_code(code), m_text(std::move(text))
        {}
        QNetworkReply::NetworkError code() const { return m_code; }
        QString description() const override { return m_text; }

    private:
        QNetworkReply::NetworkError m_code;
        QString m_text;
    };

    // The server answered, but more than the answer's kind allows or slower than its deadline:
    // description() says which, in words for the user.
    class OverBound : public TransportError {
    public:
        enum class Kind { TooLarge, TooSlow };
        OverBound(Kind kind, qint64 bytes);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // The tokens arrived but could not be kept in the keyring, so the sign-in would not last.
    class KeychainError : public Error {
    public:
        explicit KeychainError(QString reason) : m_reason(std::move(reason)) {}
        QString description() const override;

    private:
        QString m_reason;
    };

    // The token endpoint's answer.
    struct Tokens {
        QString access_token;
        QString refresh_token;
        qint64 expires_in = 0;
        static Tokens read(const JsonReader& json);
        QJsonObject toJson() const;
    };

    // A finished request: status 2xx or 304.
    struct Answer {
        QByteArray body;
        int status = 0;
        Headers headers;
        QByteArray header(const QByteArray& name) const;
    };

    // A sign-in to open in the browser; the session keeps verifier and state until the redirect.
    struct Authorization {
        QUrl url;
        QString verifier;
        QString state;
    };

    struct LiveFeed {
        QUrl url;
        QString token;
        QDateTime expiry;
    };

    // `server` is an http or https URL, possibly with a base path.
    explicit API(QUrl server, QObject* parent = nullptr);
    ~API() override;

    const QUrl& server() const { return m_server; }
    // The Keychain account of this server's refresh token: the URL exactly as it prints.
    QString keychainAccount() const;

    // The one authenticated request. `path` is relative to the server (may carry a query) or an
    // absolute URL; only the server's own origin gets the bearer token and the retry after 401.
    // The answer is read only up to the kind's bound and must end within its deadline; past
    // either the request is aborted with a TransportError.
    QCoro::Task<Answer> send(QString path, QByteArray method, std::optional<QByteArray> body = {},
                             Headers headers = {}, AnswerKind kind = AnswerKind::Record);
    QUrl url(const QString& path) const;
    // Whether the server answers at all, before the user is sent to its sign-in page: any HTTP
    // answer to a plain GET of its address counts. A TransportError (with the network's reason)
    // when none comes within the probe's bound.
    QCoro::Task<> probe();

    // An access token valid for more than `minValidity`, renewed when needed; concurrent
    // callers share one renewal.
    QCoro::Task<QString> validToken(std::chrono::seconds minValidity = defaultMinValidity);
    QCoro::Task<QString> refresh();
    QCoro::Task<Tokens> postToken(Form form);
    // Keeps the refresh token in the Keychain and the access token in memory; nothing is cached
    // when the Keychain write fails.
    QCoro::Task<KeychainStatus> store(Tokens tokens);
    static QByteArray formBody(const Form& form);
    QCoro::Task<LiveFeed> liveFeed(std::chrono::seconds minValidity = defaultMinValidity);
    bool hasRefreshToken() const;
    // The refresh token in the Keychain, read once and then kept (this client writes and
    // removes it itself); callers that ask while it is being read share that read. The event
    // loop runs while the keyring answers.
    QCoro::Task<std::optional<QString>> refreshToken();
    // The next refreshToken() reads the Keychain again.
    void forgetRefreshToken();
    // The next authenticated use renews the access token first: the server refused the one held.
    void forgetAccessToken() { m_accessToken.reset(); }

    static Authorization authorize(const QUrl& server);
    static QString randomURLSafe(int bytes);
    // The S256 challenge of a verifier.
    static QString challenge(const QString& verifier);
    QCoro::Task<> exchange(QString code, QString verifier);
    // Never fails. Any renewal still running or finishing later is void.
    QCoro::Task<> signOut(bool revoke);

    // A record with the tag it came with.
    template <class T> struct Fresh {
        T record;
        std::optional<QString> etag;
    };

    // Typed requests: bodies are records written as compact JSON (`toJson()`), answers are read
    // strictly (`T::read`, or a JSON list for QList<T>); an undecodable answer throws
    // JsonReader::Error, except in postDecoding, which reports it as an unexpected answer.
    // Lists of records may be long: a list's answer is decoded on the thread pool, anything else
    // (one record) where it is awaited.
    template <class T> static constexpr AnswerKind kindOf()
    {
        if constexpr (requires { typename T::value_type; })
            return AnswerKind::List;
        else
            return AnswerKind::Record;
    }
    template <class T> QCoro::Task<T> get(QString path, AnswerKind kind = kindOf<T>())
    {
        const Answer answer = co_await send(std::move(path), "GET", std::nullopt, {}, kind);
        co_return co_await decoded<T>(answer.body, kind);
    }
    template <class T, class Body> QCoro::Task<T> put(QString path, Body body)
    {
        const Answer answer = co_await send(std::move(path), "PUT", encode(body));
        co_return decode<T>(answer.body);
    }
    template <class Body> QCoro::Task<> post(QString path, Body body)
    {
        co_await send(std::move(path), "POST", encode(body));
    }
    template <class Body> QCoro::Task<> patch(QString path, Body body)
    {
        co_await send(std::move(path), "PATCH", encode(body));
    }
    template <class T, class Body> QCoro::Task<T> postDecoding(QString path, Body body)
    {
        const Answer answer = co_await send(path, "POST", encode(body));
        co_return decodeAnswer<T>(answer.body, answer.status, path);
    }
    template <class T> QCoro::Task<T> upload(QString path, QByteArray bytes, QByteArray contentType)
    {
        Headers headers;
        headers.append({QByteArrayLiteral("Content-Type"), contentType});
        const Answer answer = co_await send(std::move(path), "PUT", std::move(bytes), headers);
        co_return decode<T>(answer.body);
    }
    // A GET with If-None-Match when a tag is given: nothing on 304; otherwise the answer, whose
    // body the caller decodes (etagOf reads its tag).
    QCoro::Task<std::optional<Answer>> getChanged(QString path, std::optional<QString> etag,
                                                  AnswerKind kind);
    // The answer's ETag, if any.
    static std::optional<QString> etagOf(const Answer& answer);
    // Nothing on 304; otherwise the record and the answer's ETag, if any.
    template <class T>
    QCoro::Task<std::optional<Fresh<T>>> getIfChanged(QString path, std::optional<QString> etag,
                                                      AnswerKind kind = kindOf<T>())
    {
        const std::optional<Answer> answer =
            co_await getChanged(std::move(path), std::move(etag), kind);
        if (!answer)
            co_return std::nullopt;
        // Not in the braces below: GCC 12 miscompiles braced lists that span a co_await.
        T record = co_await decoded<T>(answer->body, kind);
        co_return Fresh<T>{std::move(record), etagOf(*answer)};
    }
    // Reads an answer whose shape proves the server understood the request; anything else is
    // logged and becomes HTTP <status>: "Unexpected answer from <path>. Is the server up to date?"
    template <class T>
    static T decodeAnswer(const QByteArray& body, int status, const QString& path)
    {
        try {
            return decode<T>(body);
        } catch (const JsonReader::Error& error) {
            throw unexpectedAnswer(body, status, path, error);
        }
    }

    // decode(), on the thread pool for a list's answer.
    template <class T> static QCoro::Task<T> decoded(QByteArray body, AnswerKind kind)
    {
        if (kind != AnswerKind::List)
            co_return decode<T>(body);
        co_return co_await onPool(&API::decode<T>, std::move(body));
    }
    template <class T> static T decode(const QByteArray& body)
    {
        if constexpr (requires {
                          typename T::value_type;
                          T::value_type::read;
                      })
            return JsonReader::readList<typename T::value_type>(JsonReader::parse(body));
        else
            return JsonReader::readDocument<T>(body);
    }
    template <class Body> static QByteArray encode(const Body& body)
    {
        return QJsonDocument(body.toJson()).toJson(QJsonDocument::Compact);
    }

    // Wall clock for token expiry; tests move it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    std::optional<QDateTime> accessExpiry() const { return m_accessExpiry; }

signals:
    // The server answered a request (with any status): it is there.
    void answered();

private:
    static Failure unexpectedAnswer(const QByteArray& body, int status, const QString& path,
                                    const JsonReader::Error& error);
    struct Renewal;
    struct TokenRead;
    struct Response {
        QByteArray body;
        int status = 0;
        Headers headers;
    };

    // Sends one request as it is (no token), with the timeout, the kind's bound and the
    // redirect policy.
    QCoro::Task<Response> perform(QNetworkRequest request, QByteArray method,
                                  std::optional<QByteArray> body,
                                  AnswerKind kind = AnswerKind::Record);
    QCoro::Task<Answer> sendOnce(QString path, QByteArray method, std::optional<QByteArray> body,
                                 Headers headers, AnswerKind kind, bool retried);
    // `server` with `component` appended after exactly one "/".
    static QUrl endpoint(const QUrl& server, const QString& component);
    bool isOwnOrigin(const QUrl& url) const;
    QCoro::Task<Response> postForm(QString component, Form form);
    // The access token of these tokens, held in memory until it expires.
    void hold(const Tokens& tokens);
    // Writes a renewed refresh token to the Keychain, logging a failure.
    static QCoro::Task<> keepRefreshToken(QString account, QString token);

    QUrl m_server;
    std::unique_ptr<NetworkThread> m_network;
    std::optional<QString> m_accessToken;
    std::optional<QDateTime> m_accessExpiry;
    std::shared_ptr<Renewal> m_renewal;
    // The refresh token as the Keychain holds it, once read or stored, and the read under way.
    std::optional<std::optional<QString>> m_refreshToken;
    std::shared_ptr<TokenRead> m_tokenRead;
    // Bumped by sign-out: a renewal that began under another generation must not store.
    quint64 m_generation = 0;
    AnswerBound m_bounds[5] = {defaultBound(AnswerKind::Record), defaultBound(AnswerKind::List),
                               defaultBound(AnswerKind::Picture), defaultBound(AnswerKind::Audio),
                               defaultBound(AnswerKind::Probe)};
    // Cleared first thing in the destructor; coroutines check it after every wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Clock m_clock;
};

} // namespace kq
