/*
 * Implements the queues fixture: QML tests pass boards in the feed's JSON form and membership rows
 * as plain maps, and the fixture turns them into the app's QueueBoard values and
 * QueueMembershipModel rows. Boards go through the same reader as feed data and are keyed by the
 * id that reader produces. An agent state change rebuilds the whole row list with one queue's
 * flags altered. A startup function registers the type for the tests' import.
 */
#include "QueuesFixture.h"

#include "PictureFolder.h"

#include "data/JsonReader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>

// Live's QML types, which the screen names.
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)

namespace {

kq::live::QueueBoard boardFromJson(const QVariantMap& board)
{
    // Round-trips through QJsonObject so read sees the feed's JSON shape.
    return kq::live::QueueBoard::read(kq::JsonReader(QJsonObject::fromVariantMap(board)));
}

} // namespace

QString QueuesFixture::picturesDir() const
{
    return kq::test::picturesDir();
}

QString QueuesFixture::scheme() const
{
    return kq::test::colorScheme();
}

void QueuesFixture::setBoards(const QVariantList& boards)
{
    // Collected in a map first so setAll replaces every board at once; a repeated id keeps the
    // last board given.
    QMap<QString, kq::live::QueueBoard> all;
    for (const QVariant& board : boards) {
        const kq::live::QueueBoard read = boardFromJson(board.toMap());
        all.insert(read.id, read);
    }
    m_boards.setAll(all);
}

void QueuesFixture::setBoard(const QVariantMap& board)
{
    const kq::live::QueueBoard read = boardFromJson(board);
    // Keyed by the id read from the JSON, not by a separate argument.
    m_boards.set(read.id, read);
}

void QueuesFixture::removeBoard(const QString& queueId)
{
    m_boards.remove(queueId);
}

void QueuesFixture::setMemberships(const QVariantList& rows)
{
    QList<kq::QueueMembershipModel::Row> all;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        kq::QueueMembership membership;
        membership.id = row.value(QStringLiteral("id")).toString();
        membership.name = row.value(QStringLiteral("name")).toString();
        membership.loggedIn = row.value(QStringLiteral("loggedIn")).toBool();
        membership.paused = row.value(QStringLiteral("paused")).toBool();
        // Assigned here, so dereferencing waiting below is defined; a missing key reads as 0.
        membership.waiting = row.value(QStringLiteral("waiting")).toLongLong();
        // The row takes loggedIn and paused from the membership as its initial agent state.
        all << kq::QueueMembershipModel::Row{membership, membership.loggedIn, membership.paused,
                                             *membership.waiting};
    }
    m_memberships.setRows(all);
}

void QueuesFixture::setAgentState(const QString& queueId, bool loggedIn, bool paused)
{
    // Copies the rows, changes every row with that id and sets the list back whole; an unknown id
    // leaves the rows as they were.
    QList<kq::QueueMembershipModel::Row> all = m_memberships.rows();
    for (auto& row : all) {
        if (row.membership.id == queueId) {
            row.loggedIn = loggedIn;
            row.paused = paused;
        }
    }
    m_memberships.setRows(all);
}

namespace {

void registerFixture()
{
    qmlRegisterType<QueuesFixture>("Palvox.Test.Queues", 1, 0, "QueuesFixture");
}

} // namespace

// Registers the fixture when the application is constructed.
Q_COREAPP_STARTUP_FUNCTION(registerFixture)
