#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QThread;

namespace kq {

// Sends requests and reads their answers on a thread of its own, so that an answer of megabytes
// (or a server that sends more than it should) costs the GUI thread nothing: each answer is read
// there as it arrives, only up to its bound in bytes and time, and handed over whole. The thread
// and its network access live as long as this object; destroying it cancels what is under way.
class NetworkThread {
public:
    struct Request {
        QNetworkRequest request;
        QByteArray method;
        std::optional<QByteArray> body;
        // The most of a successful answer that is read; more ends the request.
        qint64 maxBytes = 0;
        // The most of an error answer that is kept (its start says what went wrong).
        qint64 maxErrorBytes = 0;
        // The whole request ends by then.
        std::chrono::milliseconds deadline{0};
        // A successful answer must begin as a picture of an allowed format: it is given up at its
        // first bytes otherwise.
        bool picture = false;
    };
    struct Result {
        enum class End {
            Answered,    // a status came (the body may still have been cut by the network)
            TooLarge,    // past maxBytes, or declared so
            TooSlow,     // past the deadline
            NotAPicture, // a successful answer that does not begin as a picture
            Failed,      // no answer: see error and errorText
        };
        End end = End::Failed;
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    };

    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Any thread. The result is ready once the answer is read, refused or failed; a request still
    // under way when this object goes ends as Failed (cancelled).
    QFuture<Result> send(Request request);

private:
    class Reader;
    std::unique_ptr<QThread> m_thread;
    Reader* m_reader; // lives on m_thread, deleted there
};

} // namespace kq
