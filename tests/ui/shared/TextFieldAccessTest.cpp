#include "ui/ThemedServices.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)

// A screen reader meets the app's own text field as it met the controls' text field it
// replaces: editable text with its name, the placeholder as its description, the same states,
// and the text and editing interfaces that read and change what is typed.
class TextFieldAccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void seenAsTheControl_data();
    void seenAsTheControl();

private:
    kq::fakes::ThemedServices m_services;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem* m_root = nullptr;
};

void TextFieldAccessTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The desktop's accessibility bus is on, as with a screen reader: the fields are made once
    // the app has seen that, as a screen is shown with one listening, and fill in what they tell
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&m_engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Palvox.Ui
        Column {
            TextFieldBase {
                objectName: "field"
                width: 260
                placeholderText: "Name or number"
                Accessible.name: "Search"
            }
            TextField {
                objectName: "control"
                width: 260
                placeholderText: "Name or number"
                Accessible.name: "Search"
            }
        })",
                      QUrl());
    QObject* made = component.create();
    QVERIFY2(made, qPrintable(component.errorString()));
    m_root = qobject_cast<QQuickItem*>(made);
    QVERIFY(m_root);
    m_root->setParentItem(m_window.contentItem());
    m_root->setParent(&m_window);
    m_window.resize(300, 100);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TextFieldAccessTest::seenAsTheControl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("focused");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("typed, focused") << QStringLiteral("Anna") << true;
}

void TextFieldAccessTest::seenAsTheControl()
{
    QFETCH(QString, text);
    QFETCH(bool, focused);
    struct Seen {
        QAccessible::Role role;
        QString name, description, value;
        bool focusable, focused, editable, readOnly, multiLine;
        QString typed;
        bool editing;
        int caret;
    };
    const auto seen = [&](const char* name) -> Seen {
        auto* item = m_root->findChild<QQuickItem*>(QLatin1String(name));
        if (!item)
            return {};
        item->setProperty("text", text);
        if (focused)
            item->forceActiveFocus();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        if (!accessible)
            return {};
        const QAccessible::State state = accessible->state();
        QAccessibleTextInterface* texts = accessible->textInterface();
        return {accessible->role(),
                accessible->text(QAccessible::Name),
                accessible->text(QAccessible::Description),
                accessible->text(QAccessible::Value),
                bool(state.focusable),
                bool(state.focused),
                bool(state.editable),
                bool(state.readOnly),
                bool(state.multiLine),
                texts ? texts->text(0, texts->characterCount()) : QStringLiteral("(none)"),
                accessible->editableTextInterface() != nullptr,
                texts ? texts->cursorPosition() : -1};
    };
    const Seen field = seen("field");
    const Seen control = seen("control");
    QCOMPARE(field.role, QAccessible::EditableText);
    QCOMPARE(field.role, control.role);
    QCOMPARE(field.name, control.name);
    QCOMPARE(field.description, control.description);
    QCOMPARE(field.value, control.value);
    QCOMPARE(field.focusable, control.focusable);
    QCOMPARE(field.editable, control.editable);
    QCOMPARE(field.readOnly, control.readOnly);
    QCOMPARE(field.multiLine, control.multiLine);
    QCOMPARE(field.typed, text);
    QCOMPARE(field.typed, control.typed);
    QCOMPARE(field.editing, control.editing);
    QCOMPARE(field.caret, control.caret);
    // Each had the focus when it was read.
    QCOMPARE(field.focused, focused);
    QCOMPARE(control.focused, focused);
}

QTEST_MAIN(TextFieldAccessTest)
#include "TextFieldAccessTest.moc"
