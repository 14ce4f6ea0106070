/*
 * Checks what Qt's accessibility layer reports for one sidebar row: each data row builds a
 * SidebarRow from inline QML with its selected flag set at creation, shows it in a real window,
 * then queries its accessible interface for role, name and selected state. initTestCase has to run
 * before any row exists, because the style and active accessibility must already be in place when
 * the controls are created. The services member is built with the test object and outlives every
 * row the slots create.
 */
#include "ui/ThemedServices.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// The two QML modules are linked statically, so their plugins are imported here for the engine to
// resolve Palvox.Ui.App.
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)

// What a screen reader hears of the sidebar's rows, with accessibility active as under one:
// page tabs, the opened section's selected, never push buttons.
class SidebarAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed style keeps the controls' behaviour the same on every platform the test runs on.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // Before the rows exist: Qt's controls set their roles once accessibility is active.
        QAccessible::setActive(true);
    }

    void rowsArePageTabs_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("the opened section") << true;
        QTest::newRow("another section") << false;
    }

    void rowsArePageTabs()
    {
        QFETCH(bool, selected);
        QQuickView view;
        // The modules' QML is placed under qrc:/qt/qml, so without this path the import of
        // Palvox.Ui.App in the inline source fails.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Palvox.Ui.App\n"
                          "SidebarRow { width: 180; title: \"Recents\"; iconName: \"recents\" }",
                          QUrl());
        // Initial properties are applied before the component completes, so the row starts in the
        // state under test; declared after the view, the owning pointer deletes the row before the
        // view goes.
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{QStringLiteral("selected"), selected}}));
        auto* row = qobject_cast<QQuickItem*>(created.get());
        // On a null row the component's errors, such as a failed import, become the failure
        // message.
        QVERIFY2(row, qPrintable(component.errorString()));
        row->setParentItem(view.contentItem());
        view.show();
        // Queried only once the window is exposed, so the row belongs to a shown scene.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(row);
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), QStringLiteral("Recents"));
        // The state's selected member is a bitfield, so it is turned into bool to compare with the
        // fetched flag.
        QCOMPARE(bool(tab->state().selected), selected);
    }

private:
    // Lives as long as the test object, so every row created in the slots finds it.
    kq::fakes::ThemedServices m_services;
};

QTEST_MAIN(SidebarAccessibilityTest)
#include "SidebarAccessibilityTest.moc"
