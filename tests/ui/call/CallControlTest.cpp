/*
 * Drives a signed-in session against the development PBX, loads its company directory into a
 * DirectoryStore and checks that a CallControl wired to a fake phone and that store shows the
 * ringing party's and the held party's avatar. It also checks that the control drops them again
 * when the directory loses the picture or the calls end. Each test starts a fresh signed-in scope
 * and clears the directory cache, so what the PBX serves is exactly what the store loads.
 */
#include "CallControl.h"
#include "SignedInScope.h"
#include "data/AvatarRef.h"
#include "data/DirectoryCache.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "session/DirectoryStore.h"
#include "telephony/PhoneRig.h"
#include "window/CallRig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kq;

namespace {

// Builds one user record as the PBX directory serves it; the avatar object is added only when a
// URL is given, so an empty URL models a colleague with no picture rather than one with an empty
// picture.
QJsonObject colleague(const QString& id, const QString& name, const QString& extension,
                      const QString& avatarUrl = {})
{
    QJsonObject e{{"id", id}, {"name", name}, {"extension", extension}};
    if (!avatarUrl.isEmpty())
        e.insert(QStringLiteral("avatar"),
                 QJsonObject{{"url", avatarUrl}, {"version", QStringLiteral("1")}});
    return e;
}

// An invalid variant is how the control reports no picture, and it maps to a null string here so
// both cases compare as strings.
QString urlOf(const QVariant& avatar)
{
    return avatar.isValid() ? avatar.value<AvatarRef>().url : QString();
}

} // namespace

// The call window's pictures of the caller and of the held party, from the directory, as the
// calls and the directory change.
class CallControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SignedInScope> scope;

    void serveColleagues(const QJsonArray& users)
    {
        // Replaces the user list the PBX returns for the company, so the next directory load sees
        // exactly these users.
        scope->pbx().company().data().insert(QStringLiteral("users"), users);
    }

private slots:
    void init()
    {
        scope = std::make_unique<test::SignedInScope>();
        QVERIFY(scope->start());
        // Cleared after the scope starts so a directory loaded by an earlier test cannot answer
        // this one's lookups.
        DirectoryCache::clear();
    }
    void cleanup() { scope.reset(); }

    void picturesFollowTheCallsAndTheDirectory()
    {
        serveColleagues({colleague("u-ada", "Ada Lovelace", "201", "https://127.0.0.1/ada.png"),
                         colleague("u-ben", "Ben Okafor", "202")});
        DirectoryStore directory(*scope);
        QVERIFY(test::await(directory.load()).done);

        fakes::PhoneRig rig;
        fakes::CallRig calls(rig);
        ui::CallControl control;
        control.setPhone(rig.phone.get());
        control.setDirectory(&directory);
        QSignalSpy changed(&control, &ui::CallControl::picturesChanged);
        QVERIFY(!control.callerAvatar().isValid());

        // A colleague with a picture rings in.
        calls.ringIn(QStringLiteral("201"), {});
        // The picture is looked up by the caller's extension, 201 here, so the check waits for the
        // call rig to settle first.
        calls.settle();
        QCOMPARE(urlOf(control.callerAvatar()), QStringLiteral("https://127.0.0.1/ada.png"));
        QVERIFY(!control.heldAvatar().isValid());

        // Answered and put on hold behind a call to a colleague without one.
        calls.answer();
        // The active call is now to 202, who has no avatar, so the caller slot empties while the
        // held slot keeps 201's picture.
        calls.holdAndCall(QStringLiteral("202"), {});
        QVERIFY(!control.callerAvatar().isValid());
        QCOMPARE(urlOf(control.heldAvatar()), QStringLiteral("https://127.0.0.1/ada.png"));

        // The directory no longer has the picture: the held party shows initials.
        const qsizetype before = changed.count();
        serveColleagues(
            {colleague("u-ada", "Ada Lovelace", "201"), colleague("u-ben", "Ben Okafor", "202")});
        QVERIFY(test::await(directory.load()).done);
        QVERIFY(!control.heldAvatar().isValid());
        // Reloading must emit exactly one picturesChanged, counted from here so that earlier call
        // changes do not affect the count.
        QCOMPARE(changed.count(), before + 1);

        calls.reset();
        calls.settle();
        QVERIFY(!control.callerAvatar().isValid());
        QVERIFY(!control.heldAvatar().isValid());
    }
};

QTEST_MAIN(CallControlTest)
#include "CallControlTest.moc"
