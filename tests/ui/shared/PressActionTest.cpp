/*
 * Accessibility tests for the application's own QML buttons: a fixture holding one of each is
 * loaded once into a window, then each row finds a button by object name and runs an action
 * through its QAccessibleActionInterface. The action must be among those offered, and doing it
 * must emit the row's signal exactly once. initTestCase must succeed first, since every row looks
 * its button up under m_root.
 */
#include "ui/ThemedServices.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// These statically linked QML modules must be imported into this binary for the fixture's imports
// to resolve.
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

// A screen reader activates a button through its Press action, not the pointer: each of our
// own buttons must answer it exactly as a click.
class PressActionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pressActsAsAClick_data();
    void pressActsAsAClick();

private:
    // Declared before the engine and window, so it is destroyed after them.
    kq::fakes::ThemedServices m_services;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem* m_root = nullptr;
};

void PressActionTest::initTestCase()
{
    // The style is set before any component loads, since Qt Quick Controls fixes the style when it
    // is first imported.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&m_engine, QUrl::fromLocalFile(QStringLiteral(KQ_PRESS_FIXTURE)));
    QObject* made = component.create();
    QVERIFY2(made, qPrintable(component.errorString()));
    m_root = qobject_cast<QQuickItem*>(made);
    QVERIFY(m_root);
    m_root->setParentItem(m_window.contentItem());
    // Visual parenting alone does not delete the item; making the window its QObject parent
    // destroys it with the window.
    m_root->setParent(&m_window);
}

void PressActionTest::pressActsAsAClick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("activated");
    const QString press = QAccessibleActionInterface::pressAction();
    // These eight buttons must answer Press with their ordinary clicked signal.
    for (const char* name : {"iconButton", "captionedIconButton", "softButton", "stripButton",
                             "sheetRow", "menuRow", "sidebarRow", "stepButton"})
        QTest::newRow(name) << QString::fromLatin1(name) << press << QByteArray(SIGNAL(clicked()));
    // The keypad's key taps on Press; holding is the pointer's own gesture.
    QTest::newRow("holdButton") << QStringLiteral("holdButton") << press
                                << QByteArray(SIGNAL(tapped()));
    // A switch is a check box to a screen reader, which offers Toggle first and Press too.
    QTest::newRow("toggleSwitch, Press") << QStringLiteral("toggleSwitch") << press
                                         << QByteArray(SIGNAL(toggled()));
    QTest::newRow("toggleSwitch, Toggle")
        << QStringLiteral("toggleSwitch") << QAccessibleActionInterface::toggleAction()
        << QByteArray(SIGNAL(toggled()));
}

void PressActionTest::pressActsAsAClick()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QByteArray, activated);
    auto* button = m_root->findChild<QQuickItem*>(name);
    QVERIFY(button);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    // On failure, the message lists the actions the button does offer.
    QVERIFY2(actions->actionNames().contains(action),
             qPrintable(actions->actionNames().join(u',')));

    // SIGNAL() produces the string form that this QSignalSpy constructor takes, so the signal can
    // come from the data row.
    QSignalSpy spy(button, activated.constData());
    actions->doAction(action);
    // Exactly one emission, so a missing or doubled activation both fail.
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(PressActionTest)
#include "PressActionTest.moc"
