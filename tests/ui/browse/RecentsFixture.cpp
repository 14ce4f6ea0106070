#include "RecentsFixture.h"

#include "PictureFolder.h"
#include "data/JsonReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtQml/qqml.h>

namespace kq {

class CallHistoryTestAccess {
public:
    static bool appendPage(CallHistory& history, const QList<CallLogRow>& rows)
    {
        return history.appendPage(rows);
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

// The next page reaches the history as a server's answer does: its rows go after the ones held
// and the list gains rows at its end, keeping the rows it shows.
void RecentsFixture::appendCalls(const QVariantList& calls)
{
    const QByteArray page =
        QJsonDocument(QJsonObject{{QStringLiteral("calls"), QJsonArray::fromVariantList(calls)}})
            .toJson();
    kq::CallHistoryTestAccess::appendPage(
        *m_history, kq::JsonReader::readDocument<kq::CallLogPage>(page).calls);
}

void RecentsFixture::addLocalCall(const QString& remote, const QString& name,
                                  const QString& failure)
{
    const QUuid id = QUuid::createUuid();
    m_local.add(id, remote, name, false);
    if (!failure.isEmpty())
        m_local.finish(id, failure);
}

// The history reads its calls from the cache file when it is made: written, then read anew.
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
    m_model.setSourceModel(nullptr);
    m_historyModel.reset();
    m_history = std::make_unique<kq::CallHistory>(m_scope, cache);
    m_historyModel = std::make_unique<kq::CallHistoryModel>(*m_history, m_local);
    m_historyModel->setIdentity(
        {QStringLiteral("200"), {QStringLiteral("200")}, QStringLiteral("Mia Me")});
    m_model.setSourceModel(m_historyModel.get());
}

namespace {

void registerFixture()
{
    qmlRegisterType<RecentsFixture>("Palvox.Test.Recents", 1, 0, "RecentsFixture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerFixture)
