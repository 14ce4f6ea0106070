#include "RecentsFixture.h"

#include "PictureFolder.h"
#include "data/JsonReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace kq {

class CallHistoryTestAccess {
public:
    static bool appendPage(CallHistory& history, const QList<CallLogRow>& rows)
    {
        return history.appendPage(rows);
    }
    static void setRows(CallHistory& history, const QList<CallLogRow>& rows)
    {
        history.setRows(rows);
    }
};

} // namespace kq

RecentsFixture::RecentsFixture(QObject* parent) : QObject(parent)
{
    m_local.setEntries({});
    rebuild();
}

RecentsFixture::~RecentsFixture()
{
    m_model.setSourceModel(nullptr);
}

QString RecentsFixture::picturesDir() const
{
    return kq::test::picturesDir();
}

QString RecentsFixture::scheme() const
{
    return kq::test::colorScheme();
}

void RecentsFixture::setCalls(const QVariantList& calls)
{
    m_calls = calls;
    rebuild();
}

namespace {

// The rows of a page in the server's form, read as the history reads an answer.
QList<kq::CallLogRow> pageRows(const QVariantList& calls)
{
    const QByteArray page =
        QJsonDocument(QJsonObject{{QStringLiteral("calls"), QJsonArray::fromVariantList(calls)}})
            .toJson();
    return kq::JsonReader::readDocument<kq::CallLogPage>(page).calls;
}

} // namespace

// The next page reaches the history as a server's answer does: its rows go after the ones held
// and the list gains rows at its end, keeping the rows it shows.
void RecentsFixture::appendCalls(const QVariantList& calls)
{
    kq::CallHistoryTestAccess::appendPage(*m_history, pageRows(calls));
}

void RecentsFixture::reloadCalls(const QVariantList& calls)
{
    m_calls = calls;
    kq::CallHistoryTestAccess::setRows(*m_history, pageRows(calls));
}

QString RecentsFixture::addLocalCall(const QString& remote, const QString& name,
                                     const QString& failure)
{
    const QUuid id = QUuid::createUuid();
    m_local.add(id, remote, name, false);
    if (!failure.isEmpty())
        m_local.finish(id, failure);
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void RecentsFixture::finishLocalCall(const QString& id, const QString& failure)
{
    m_local.finish(QUuid::fromString(id),
                   failure.isEmpty() ? std::nullopt : std::optional<QString>(failure));
}

// The history reads its calls from the cache file as it is made: written, then read anew.
void RecentsFixture::rebuild()
{
    const QString cache = m_dir.filePath(QStringLiteral("calls.json"));
    QFile file(cache);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(cache));
    file.write(
        QJsonDocument(QJsonObject{{QStringLiteral("calls"), QJsonArray::fromVariantList(m_calls)}})
            .toJson());
    file.close();
    auto history = std::make_unique<kq::CallHistory>(m_scope, cache);
    // The file is read away from the GUI thread: the rows are there once it has been read.
    if (!history->cacheRead()) {
        QEventLoop read;
        connect(history.get(), &kq::CallHistory::cacheReadFinished, &read, &QEventLoop::quit);
        QTimer::singleShot(20000, &read, &QEventLoop::quit);
        read.exec();
        if (!history->cacheRead())
            qFatal("the calls of %s were not read", qPrintable(cache));
    }
    auto historyModel = std::make_unique<kq::CallHistoryModel>(*history, m_local);
    historyModel->setIdentity(
        {QStringLiteral("200"), {QStringLiteral("200")}, QStringLiteral("Mia Me")});
    m_model.setSourceModel(historyModel.get());
    m_history.swap(history);
    m_historyModel.swap(historyModel);
    // The lists over the previous history move to the new one before it goes: a proxy whose
    // source is destroyed drops the binding that set it.
    emit historyChanged();
}
