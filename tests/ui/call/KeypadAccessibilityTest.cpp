/*
 * Builds the KeypadView QML component with a chosen registration state and typed number, shows it
 * in a real window and walks its accessibility tree as a screen reader would. Accessibility is
 * switched on and the Basic style is set once, before any view is made. The statically linked QML
 * plugins are imported so the Palvox modules resolve from resources. Every visible node that can
 * take the focus must carry a name, and a node named Delete must be present exactly when a number
 * has been typed.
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

Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)

namespace {

// One accessible node, reduced to the role, name and state the checks read.
struct Node {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
};

// Flattens the tree depth first, each parent before its children; null children are skipped, and
// the node passed in is not recorded itself.
void collect(QAccessibleInterface* node, QList<Node>& out)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child)
            continue;
        out.append({child->role(), child->text(QAccessible::Name), child->state()});
        collect(child, out);
    }
}

QString describe(const Node& node)
{
    // The role is printed as its enum number, which is enough to find the node in a failure
    // message.
    return QStringLiteral("role %1 '%2'").arg(int(node.role)).arg(node.name);
}

} // namespace

// The main window's dial pad as a screen reader meets it, with accessibility active as under
// one: Delete is there only while it shows, and whatever can take the focus says what it is.
class KeypadAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // Turned on as a running screen reader would, before the first view is created.
        QAccessible::setActive(true);
    }

    void namedAndShown_data()
    {
        QTest::addColumn<QString>("registration");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("deleteShown");
        QTest::newRow("nothing typed") << "Registered"
                                       << "" << false;
        QTest::newRow("a number typed") << "Registered"
                                        << "1002" << true;
        QTest::newRow("offline, nothing typed") << "Failed"
                                                << "" << false;
    }

    void namedAndShown()
    {
        QFETCH(QString, registration);
        QFETCH(QString, number);
        QFETCH(bool, deleteShown);
        QQuickView view;
        // The imported plugins register their modules under qrc:/qt/qml, so the engine must search
        // there for the imports to resolve.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport Palvox.Ui\nimport Palvox.Ui.Call\n"
                                         "KeypadView { width: 480; height: 640; startingCall: "
                                         "false; registration: RegistrationBadge.%1 }")
                              .arg(registration)
                              .toUtf8(),
                          QUrl());
        // number is passed as an initial property so it is in place before the component
        // completes; the unique_ptr owns the created object, while the view only becomes its
        // visual parent.
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{QStringLiteral("number"), number}}));
        auto* keypad = qobject_cast<QQuickItem*>(created.get());
        QVERIFY2(keypad, qPrintable(component.errorString()));
        keypad->setParentItem(view.contentItem());
        view.resize(480, 640);
        view.show();
        // Waits until the window is exposed so the items are laid out before the tree is read.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QAccessibleInterface* pad = QAccessible::queryAccessibleInterface(keypad);
        QVERIFY(pad);
        QList<Node> nodes;
        collect(pad, nodes);
        // More than 12 nodes are expected; fewer means the pad's tree did not come up, and the
        // later checks would pass on nothing.
        QVERIFY(nodes.size() > 12);
        // Hidden parts (a spinner at rest) may stay in the tree marked invisible, which screen
        // readers pass over; what they are given is checked.
        bool deleteFound = false;
        for (const Node& node : nodes) {
            if (node.state.invisible)
                continue;
            QVERIFY2(!node.state.focusable || !node.name.isEmpty(),
                     qPrintable(describe(node) + " takes the focus without a name"));
            deleteFound = deleteFound || node.name == QLatin1String("Delete");
        }
        QCOMPARE(deleteFound, deleteShown);
    }

private:
    // Lives as long as the test object, so it spans every view created in the test.
    kq::fakes::ThemedServices m_services;
};

QTEST_MAIN(KeypadAccessibilityTest)
#include "KeypadAccessibilityTest.moc"
