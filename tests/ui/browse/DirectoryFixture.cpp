/*
 * Implements the directory fixture that QML tests create: maps given by a test are parsed with the
 * app's own readers and fed into the directory filter, presence model and contact filter it
 * exposes. The constructor ties the filter to the fixture's presence model, so presence set later
 * reaches the filter's entries. A startup function registers the type for import before any test
 * runs.
 */
#include "DirectoryFixture.h"

#include "../FilePictures.h"
#include "PictureFolder.h"
#include "Services.h"

#include "data/JsonReader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>

// The filters' QML types, which the screen names.
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)

DirectoryFixture::DirectoryFixture(QObject* parent) : QObject(parent)
{
    // m_presence is declared before m_entries, so it already exists when the filter is pointed at
    // it.
    m_entries.setPresence(&m_presence);
}

QString DirectoryFixture::picturesDir() const
{
    return kq::test::picturesDir();
}

QString DirectoryFixture::scheme() const
{
    return kq::test::colorScheme();
}

void DirectoryFixture::setDirectory(const QVariantMap& directory)
{
    // The map goes back through QJsonObject so Directory::read sees the same shape as a server
    // reply.
    m_entries.setDirectory(
        kq::Directory::read(kq::JsonReader(QJsonObject::fromVariantMap(directory))));
}

void DirectoryFixture::clearDirectory()
{
    // Passes no directory at all rather than an empty one.
    m_entries.setDirectory(std::nullopt);
}

void DirectoryFixture::setPresence(const QString& userId, const QString& state)
{
    // A state text that presenceFromText does not recognise is ignored, leaving that user's
    // earlier presence.
    if (const auto presence = kq::live::presenceFromText(state))
        m_presence.set(userId, *presence);
}

void DirectoryFixture::setPeople(const QVariantList& people)
{
    QList<kq::PhoneContactsPerson> list;
    for (const QVariant& item : people) {
        const QVariantMap map = item.toMap();
        // Missing keys become empty strings or lists; the fourth field is left unset.
        list.append({map.value("id").toString(), map.value("name").toString(),
                     map.value("numbers").toStringList(), std::nullopt});
    }
    m_contacts.setPeople(list);
}

namespace {

void registerFixture()
{
    qmlRegisterType<DirectoryFixture>("Palvox.Test.Directory", 1, 0, "DirectoryFixture");
}

} // namespace

// Runs registerFixture when the QCoreApplication is constructed, before any QML is loaded.
Q_COREAPP_STARTUP_FUNCTION(registerFixture)

QStringList DirectoryFixture::picturesAsked() const
{
    QStringList asked;
    // When the pictures service is not the file-backed fake, the list stays empty.
    if (const auto* pictures =
            dynamic_cast<const kq::fakes::FilePictures*>(kq::ui::Services::objects().pictures))
        for (const auto& [url, version] : pictures->askedVersions)
            asked.append(url + u' ' + version);
    return asked;
}
