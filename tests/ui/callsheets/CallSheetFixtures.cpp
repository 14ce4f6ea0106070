/*
 * Gives the QML tests the directory store, the picture settings and conference records parsed from
 * feed JSON. The runner installs one instance before any engine exists, and create(), QML's
 * singleton factory, returns it with C++ ownership so the JS engine never deletes it.
 */
#include "CallSheetFixtures.h"

#include "data/JsonReader.h"
#include "live/Conference.h"

#include <QJSEngine>

namespace kq::test {

namespace {
CallSheetFixtures* installed = nullptr;
}

CallSheetFixtures::CallSheetFixtures(DirectoryStore* directory, QString picturesFolder,
                                     QString scheme)
    : m_directory(directory), m_picturesFolder(std::move(picturesFolder)),
      m_scheme(std::move(scheme))
{}

QVariant CallSheetFixtures::conference(const QJsonObject& json) const
{
    return QVariant::fromValue(live::Conference::read(JsonReader(json)));
}

void CallSheetFixtures::install(CallSheetFixtures* fixtures)
{
    installed = fixtures;
}

CallSheetFixtures* CallSheetFixtures::create(QQmlEngine*, QJSEngine* js)
{
    js->setObjectOwnership(installed, QJSEngine::CppOwnership);
    return installed;
}

} // namespace kq::test
