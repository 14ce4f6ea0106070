/*
 * Serves the development PBX over HTTP on a loopback address. Each request is turned into an
 * HttpRequest, logged with a serial number, and checked for a local Host and origin. Requests
 * under the base path are then either upgraded to the live WebSocket feed or matched against the
 * registered routes, with api/ routes needing a bearer token that the OAuth server accepts. Tests
 * can queue faults per method and route that delay, drop or replace the answer, and can read the
 * log back by route. Replies are written by hand, with status text, Content-Length and keep-alive
 * or close.
 */
#include "devpbx/DevPbx.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kq::devpbx {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed get this generic phrase; the numeric code is still sent.
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    const auto meta = QMetaEnum::fromType<QHttpServerRequest::Method>();
    // The enum key, such as 'Get', is upper-cased to 'GET' to match the methods given to route and
    // setFault.
    return QByteArray(meta.valueToKey(int(method))).toUpper();
}

QString normalisedBasePath(QString basePath)
{
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    // 'api/' becomes '/api', '/' becomes empty and '/x' stays, so the base path plus '/' always
    // has a single slash.
    if (!basePath.isEmpty() && !basePath.startsWith(u'/'))
        basePath.prepend(u'/');
    return basePath;
}

// A request from this computer's own programs: a Host naming a loopback address or
// "localhost", and no sign of a web page of another origin behind it. A page that the browser
// shows can send requests here (an image, a form, a script after its name was made to point
// at 127.0.0.1): its Host then names the page's own server, and the browser says where the
// request comes from.
bool loopbackName(const QString& name)
{
    // A name that is not an address makes a null QHostAddress, which is not loopback, so
    // 'localhost' is the only name accepted.
    return name == QLatin1String("localhost") || QHostAddress(name).isLoopback();
}

bool fromThisComputer(const HttpRequest& request)
{
    // "name", "name:port", "[v6]" or "[v6]:port".
    QUrl host;
    // StrictMode makes a malformed authority invalid; any userinfo, as in 'a@localhost', is
    // refused as well.
    host.setAuthority(QString::fromLatin1(request.header("Host").trimmed()), QUrl::StrictMode);
    if (!host.isValid() || !host.userInfo().isEmpty() || !loopbackName(host.host()))
        return false;
    // Fetch metadata: "none" is the user's own typing or bookmark, "same-origin" this server's
    // own pages; a request that a page of another site caused is refused.
    const QByteArray site = request.header("Sec-Fetch-Site").trimmed().toLower();
    // A missing header, as from tools that are not browsers, passes.
    if (!site.isEmpty() && site != "none" && site != "same-origin")
        return false;
    // A script's request names the page's origin.
    const QByteArray origin = request.header("Origin").trimmed();
    // An Origin that is not a URL, such as 'null', has an empty host and is refused.
    return origin.isEmpty() || loopbackName(QUrl(QString::fromLatin1(origin)).host());
}

} // namespace

DevPbx::DevPbx(QObject* parent)
    : QAbstractHttpServer(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_oauth = std::make_unique<OAuthServer>(*this);
    m_live = std::make_unique<LiveFeed>(
        *this, [this](const QString& token) { return m_oauth->isAccessTokenValid(token); });
    m_rest = std::make_unique<RestApi>(*this);
    m_switchboard = std::make_unique<Switchboard>(*this);
    // setCompany calls into m_live, m_rest and m_switchboard, so it must come after all of them
    // are made.
    setCompany(Company::builtIn());
}

void DevPbx::setCompany(Company company)
{
    m_company = std::move(company);
    // Every user of the new company starts out idle in the live feed.
    for (const QJsonValue& user : m_company.list(QStringLiteral("users")))
        m_live->setPresence(user.toObject().value(QStringLiteral("id")).toString(),
                            QStringLiteral("idle"));
    m_rest->publishQueueBoards();
    m_switchboard->companyChanged();
}

DevPbx::~DevPbx() = default;

bool DevPbx::start(const QString& basePath, quint16 port, const QHostAddress& address)
{
    // A development server with fixed test users must never be reachable from the network.
    if (!address.isLoopback())
        return false;
    m_basePath = normalisedBasePath(basePath);
    // listen gives the bound port, or 0 on failure; port 0 asks for any free port.
    m_port = listen(address, port);
    return m_port != 0;
}

QUrl DevPbx::serverUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const QTcpServer* server = servers().isEmpty() ? nullptr : servers().constFirst();
    // With no server yet, the URL names 127.0.0.1.
    url.setHost(server ? server->serverAddress().toString() : QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(m_basePath);
    return url;
}

QUrl DevPbx::url(const QString& route) const
{
    QUrl url = serverUrl();
    return QUrl(url.toString() + u'/' + route);
}

void DevPbx::route(const QByteArray& method, const QString& pattern, Handler handler)
{
    QRegularExpression regex(QRegularExpression::anchoredPattern(pattern));
    Q_ASSERT(regex.isValid());
    // dispatch tries routes from the front, so a later registration for the same path and method
    // takes precedence.
    m_routes.prepend({method, std::move(regex), std::move(handler)});
}

void DevPbx::setFault(const QByteArray& method, const QString& route, Fault fault)
{
    // Faults stay in insertion order, and takeFault uses the first that matches.
    m_faults.append({method, route, std::move(fault)});
}

void DevPbx::clearFaults()
{
    m_faults.clear();
}

QList<HttpRequest> DevPbx::requests(const QByteArray& method, const QString& route) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest& request : m_log)
        if ((method.isEmpty() || request.method == method) && request.route == route.toUtf8())
            matching.append(request);
    return matching;
}

std::optional<Fault> DevPbx::takeFault(const HttpRequest& request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((!it->method.isEmpty() && it->method != request.method) ||
            it->route.toUtf8() != request.route)
            continue;
        Fault fault = it->fault;
        // A times of 0 or less keeps the fault for good. For example, times 2 serves two requests
        // and is erased at the second, after the returned copy was taken.
        if (it->fault.times > 0 && --it->fault.times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

bool DevPbx::handleRequest(const QHttpServerRequest& incoming, QTcpSocket* socket)
{
    HttpRequest request;
    request.method = methodName(incoming.method());
    const QUrl url = incoming.url();
    // The route is cut from the still-encoded path, so an encoded '/' inside a segment does not
    // split it; dispatch decodes the captures.
    request.rawPath = url.path(QUrl::FullyEncoded).toUtf8();
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    // The serial lets answer find this log entry later to record its status.
    request.serial = ++m_serial;
    for (const auto& [key, value] : incoming.query().queryItems(QUrl::FullyDecoded))
        request.query.append({key, value});
    request.headers = incoming.headers();
    request.body = incoming.body();

    const QByteArray prefix = (m_basePath + u'/').toUtf8();
    const bool underBase = request.rawPath.startsWith(prefix);
    if (underBase)
        request.route = request.rawPath.mid(prefix.size());
    // Requests are logged before any check, so refused and unknown requests appear in the log too.
    m_log.append(request);
    emit requestLogged(request);

    if (!fromThisComputer(request)) {
        answer(socket, request, HttpReply::error(403, QStringLiteral("forbidden_host")));
        return true;
    }
    if (!underBase) {
        answer(socket, request, HttpReply::error(404, QStringLiteral("not_found")));
        return true;
    }
    // The WebSocket upgrade skips faults and dispatch; the feed was given the OAuth token check in
    // the constructor.
    if (request.route == "api/live" &&
        incoming.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        m_live->handleUpgrade(incoming, socket);
        return true;
    }

    std::optional<Fault> fault = takeFault(request);
    if (!fault) {
        answer(socket, request, dispatch(request));
        return true;
    }
    // The request is copied into the lambda so it outlives this call, and the QPointer turns null
    // if the socket is deleted before a delayed fault fires.
    auto finish = [this, request, fault = *fault, socket = QPointer<QTcpSocket>(socket)]() mutable {
        // The client may have given up while the fault waited.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (fault.drop)
            socket->abort();
        else
            answer(socket, request, fault.reply ? *fault.reply : dispatch(request));
    };
    if (fault->delay.count() > 0)
        QTimer::singleShot(fault->delay, this, std::move(finish));
    else
        finish();
    return true;
}

void DevPbx::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    socket->abort();
}

HttpReply DevPbx::dispatch(HttpRequest& request) const
{
    const QString route = QString::fromUtf8(request.route);
    // The token check comes before route matching, so an unknown api/ path without a token gets
    // 401, not 404.
    if (route.startsWith(QLatin1String("api/")) && !m_oauth->acceptsBearer(request))
        return HttpReply::error(401, QStringLiteral("invalid_token"))
            .withHeader("WWW-Authenticate", "Bearer");
    bool pathKnown = false;
    for (const Route& candidate : m_routes) {
        const QRegularExpressionMatch match = candidate.pattern.match(route);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        // A path that matches with the wrong method is remembered, giving 405 instead of 404 when
        // no route matches both.
        if (!candidate.method.isEmpty() && candidate.method != request.method)
            continue;
        request.captures.clear();
        // Groups are decoded one by one after matching on the encoded route, so a '%2F' in an id
        // stays inside one capture.
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            request.captures.append(QUrl::fromPercentEncoding(match.captured(i).toUtf8()));
        return candidate.handler(request);
    }
    return pathKnown ? HttpReply::error(405, QStringLiteral("method_not_allowed"))
                     : HttpReply::error(404, QStringLiteral("not_found"));
}

void DevPbx::answer(QTcpSocket* socket, const HttpRequest& request, const HttpReply& reply)
{
    // The search starts at the newest entry, where an immediate answer's request is; a delayed
    // answer finds its entry further back by serial.
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it)
        if (it->serial == request.serial) {
            it->status = reply.status;
            break;
        }
    write(socket, request, reply);
}

void DevPbx::write(QTcpSocket* socket, const HttpRequest& request, const HttpReply& reply)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // 1xx, 204 and 304 answers carry no body by definition.
    const bool bodyless = reply.status == 204 || reply.status == 304;
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // Only an explicit 'Connection: close' from the client closes the connection after the reply.
    const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // HEAD gets the Content-Length of the body it would have, but none of its bytes.
    if (!bodyless && request.method != "HEAD")
        out += reply.body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}

} // namespace kq::devpbx
