#include "data/NetworkThread.h"

#include "platform/PictureDecoder.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kq {

namespace {

// Enough of a picture's first bytes to tell its format by its signature.
constexpr qsizetype signatureBytes = 12;
// The most of an answer that waits in the reply to be read: the network is read no faster than
// the answer is taken, so an answer past its bound is never held beyond it.
constexpr qint64 readBufferBytes = 256 * 1024;

} // namespace

class NetworkThread::Reader : public QObject {
public:
    struct Transfer {
        Request request;
        QPromise<Result> promise;
        Result result;
        bool tooLarge = false;
        bool tooSlow = false;
        bool notAPicture = false;
        bool checked = false; // the picture's signature
        bool done = false;

        void deliver()
        {
            if (std::exchange(done, true))
                return;
            promise.addResult(std::move(result));
            promise.finish();
        }
        // Dropped before it ended (the thread went first): it ends as cancelled.
        ~Transfer()
        {
            if (done)
                return;
            result = {};
            result.error = QNetworkReply::OperationCanceledError;
            result.errorText = QStringLiteral("The request was cancelled.");
            deliver();
        }
    };

    ~Reader() override
    {
        // What is still under way ends as cancelled (as its transfer goes); the replies go with
        // the access manager.
        for (auto it = m_running.begin(); it != m_running.end(); ++it) {
            it.key()->disconnect(this);
            it.key()->abort();
        }
    }

    void begin(const std::shared_ptr<Transfer>& transfer)
    {
        const Request& request = transfer->request;
        QNetworkReply* reply =
            request.body
                ? network()->sendCustomRequest(request.request, request.method, *request.body)
                : network()->sendCustomRequest(request.request, request.method);
        reply->setReadBufferSize(readBufferBytes);
        m_running.insert(reply, transfer);
        // Each handler finds the transfer anew: once concluded, a late signal finds none.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            Transfer* t = running(reply);
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!t || failed(reply) || !length.isValid())
                return;
            // A declared length past the bound ends the answer before its body; one within it
            // is the body's room, made once.
            if (length.toLongLong() > t->request.maxBytes) {
                t->tooLarge = true;
                reply->abort();
            } else if (t->result.body.isEmpty()) {
                t->result.body.reserve(length.toLongLong());
            }
        });
        connect(reply, &QIODevice::readyRead, this, [this, reply] {
            if (Transfer* t = running(reply))
                readSome(reply, *t);
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { conclude(reply); });
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, reply] {
            if (Transfer* t = running(reply)) {
                t->tooSlow = true;
                reply->abort();
            }
        });
        deadline->start(request.deadline);
    }

private:
    QNetworkAccessManager* network()
    {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            // Redirects stay on the origin they started from, so headers never travel to
            // another host.
            m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        }
        return m_network;
    }

    Transfer* running(QNetworkReply* reply) const { return m_running.value(reply).get(); }

    static bool failed(QNetworkReply* reply)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.toInt();
        return status.isValid() && !((code >= 200 && code <= 299) || code == 304);
    }

    // The body is taken as it streams in, up to the bound: what is past it is never held.
    static void readSome(QNetworkReply* reply, Transfer& t)
    {
        const bool error = failed(reply);
        QByteArray& body = t.result.body;
        const qint64 allowed =
            error ? std::min(t.request.maxBytes, t.request.maxErrorBytes) : t.request.maxBytes;
        // The body's room is made once, never grown by doubling (a copy beside the old block):
        // the declared length, else the bound, of which only the pages written are taken from the
        // system. What is left of it goes once the answer is in (conclude).
        if (body.capacity() == 0)
            body.reserve(allowed);
        const qint64 count = std::clamp<qint64>(allowed - body.size(), 0, reply->bytesAvailable());
        const qsizetype at = body.size();
        body.resize(at + count);
        body.resize(at + std::max<qint64>(reply->read(body.data() + at, count), 0));
        if (reply->bytesAvailable() > 0) {
            // An error page is cut to its start; anything else that large is no answer.
            t.tooLarge = !error;
            if (!reply->isFinished())
                reply->abort();
            return;
        }
        // A picture is known by its first bytes: an answer that begins as something else is not
        // downloaded on to its bound.
        if (t.request.picture && !error && !t.checked &&
            (body.size() >= signatureBytes || reply->isFinished()) &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            t.checked = true;
            if (PictureDecoder::formatOf(body.left(signatureBytes)).isEmpty()) {
                t.notAPicture = true;
                if (!reply->isFinished())
                    reply->abort();
            }
        }
    }

    void conclude(QNetworkReply* reply)
    {
        const std::shared_ptr<Transfer> transfer = m_running.take(reply);
        if (!transfer)
            return;
        reply->deleteLater();
        Transfer& t = *transfer;
        if (!t.tooLarge && !t.tooSlow && !t.notAPicture && reply->isOpen())
            readSome(reply, t);
        Result& result = t.result;
        if (t.tooSlow) {
            result.end = Result::End::TooSlow;
        } else if (t.tooLarge) {
            result.end = Result::End::TooLarge;
        } else if (t.notAPicture) {
            result.end = Result::End::NotAPicture;
        } else if (const QVariant status =
                       reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                   status.isValid()) {
            result.end = Result::End::Answered;
            result.status = status.toInt();
            result.headers = reply->rawHeaderPairs();
        } else {
            result.end = Result::End::Failed;
            result.error = reply->error();
            result.errorText = reply->errorString();
        }
        if (result.end != Result::End::Answered)
            result.body = QByteArray();
        else if (result.body.capacity() > result.body.size())
            result.body.squeeze();
        t.deliver();
    }

    QNetworkAccessManager* m_network = nullptr;
    QHash<QNetworkReply*, std::shared_ptr<Transfer>> m_running;
};

NetworkThread::NetworkThread() : m_thread(std::make_unique<QThread>()), m_reader(new Reader)
{
    m_thread->setObjectName(QStringLiteral("kq-network"));
    m_reader->moveToThread(m_thread.get());
    m_thread->start();
}

NetworkThread::~NetworkThread()
{
    // Deleted on its own thread (a deferred delete is carried out even as the thread ends), which
    // then cancels what is under way.
    m_reader->deleteLater();
    m_thread->quit();
    m_thread->wait();
}

QFuture<NetworkThread::Result> NetworkThread::send(Request request)
{
    auto transfer = std::make_shared<Reader::Transfer>();
    transfer->request = std::move(request);
    transfer->promise.start();
    QFuture<Result> future = transfer->promise.future();
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader, transfer] { reader->begin(transfer); }, Qt::QueuedConnection);
    return future;
}

} // namespace kq
