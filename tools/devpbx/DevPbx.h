#pragma once

#include "devpbx/Company.h"
#include "devpbx/Fault.h"
#include "devpbx/HttpReply.h"
#include "devpbx/HttpRequest.h"
#include "devpbx/LiveFeed.h"
#include "devpbx/OAuthServer.h"
#include "devpbx/RestApi.h"
#include "devpbx/Switchboard.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace kq::devpbx {

// The development dashboard server: OAuth sign-in and the REST interface on loopback, with a
// request log and scriptable faults for tests. Routes are registered per method and path
// pattern below the base path; every route under "api/" needs a valid bearer token. The REST
// endpoints (RestApi) serve the company fixture and keep their changes while the server runs.
class DevPbx : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Starts with the built-in company fixture.
    explicit DevPbx(QObject* parent = nullptr);
    ~DevPbx() override;

    // Listens on the given loopback address and port (0: one of its own choosing). The base path
    // ("" or "/dash") prefixes every route. Refuses any address that is not loopback.
    bool start(const QString& basePath = {}, quint16 port = 0,
               const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    // The server URL a client is configured with: "http://127.0.0.1:PORT/dash" (no trailing "/").
    QUrl serverUrl() const;
    // The absolute URL of a route ("api/me").
    QUrl url(const QString& route) const;

    // Adds a route: method ("GET"; empty for any) and an anchored pattern over the encoded route,
    // whose capture groups match single segments. Later routes win over earlier ones.
    void route(const QByteArray& method, const QString& pattern, Handler handler);

    // Scripts a fault for a method (empty for any) and route (encoded, without query).
    void setFault(const QByteArray& method, const QString& route, Fault fault);
    void clearFaults();

    // Every request received, oldest first, with the status it was answered with.
    QList<HttpRequest> requests() const { return m_log; }
    QList<HttpRequest> requests(const QByteArray& method, const QString& route) const;
    void clearRequests() { m_log.clear(); }

    OAuthServer& oauth() { return *m_oauth; }
    // The live event feed at "api/live" on the same port.
    LiveFeed& live() { return *m_live; }
    Company& company() { return m_company; }
    // The calls of the SIP edge, once one is attached to it.
    Switchboard& switchboard() { return *m_switchboard; }
    // Serves another company from now on; its users show as idle on the live feed, and its
    // queues have live boards.
    void setCompany(Company company);

    // The dashboard's notion of now (token lifetimes); tests move it.
    QDateTime now() const { return m_clock(); }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    void requestLogged(const kq::devpbx::HttpRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        Handler handler;
    };
    struct ScriptedFault {
        QByteArray method;
        QString route;
        Fault fault;
    };

    HttpReply dispatch(HttpRequest& request) const;
    std::optional<Fault> takeFault(const HttpRequest& request);
    // Writes the reply and notes its status in the request log.
    void answer(QTcpSocket* socket, const HttpRequest& request, const HttpReply& reply);
    static void write(QTcpSocket* socket, const HttpRequest& request, const HttpReply& reply);

    QString m_basePath;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<ScriptedFault> m_faults;
    QList<HttpRequest> m_log;
    quint64 m_serial = 0;
    Company m_company;
    std::unique_ptr<OAuthServer> m_oauth;
    std::unique_ptr<LiveFeed> m_live;
    std::unique_ptr<RestApi> m_rest;
    std::unique_ptr<Switchboard> m_switchboard;
    std::function<QDateTime()> m_clock;
};

} // namespace kq::devpbx
