/*
 * Puts a tray icon and its menu on the session bus and tells the app when the tray shows it.
 * StatusNotifierItem owns two plain objects: one carries the org.kde.StatusNotifierItem adaptor
 * and the other the com.canonical.dbusmenu adaptor, and both are exported under a name unique to
 * the process. Both adaptors read the item's id, title, icon, tooltip and menu rows when the tray
 * asks. They turn clicks and menu events into the item's signals, sent through the event loop. The
 * item registers its name with the watcher that TrayHost reports, counts its registrations so that
 * a late answer is ignored, and counts as shown only while it is registered and the host knows a
 * tray.
 */
#include "platform/StatusNotifierItem.h"

#include "platform/DBusStructure.h"
#include "platform/TrayHost.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QtDebug>
#include <QtEndian>

#include <unistd.h>

namespace kq {

// The records the tray's two interfaces send, as QtDBus writes them.
namespace sni {

// A picture as (iiay): width, height and ARGB32 pixels in network byte order.
struct Image {
    int width = 0;
    int height = 0;
    // Filled by sniImages with width * height * 4 bytes, one 32-bit word per pixel, row after row.
    QByteArray pixels;
    // The members in the order of the D-Bus signature: the const overload reads them, the other
    // gives references that can be assigned.
    auto fields() const { return std::tie(width, height, pixels); }
    auto fields() { return std::tie(width, height, pixels); }
};
KQ_DBUS_STRUCTURE(Image)
using Images = QList<Image>;

// The tooltip as (sa(iiay)ss): an icon name, pictures, a title and a text.
struct ToolTip {
    QString iconName;
    Images images;
    QString title;
    QString text;
    auto fields() const { return std::tie(iconName, images, title, text); }
    auto fields() { return std::tie(iconName, images, title, text); }
};
KQ_DBUS_STRUCTURE(ToolTip)

// A menu node as (ia{sv}av): its id, its properties and its children, each in a variant.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    // The node holds itself, so it has no fields() and gets the hand-written operators below, each
    // child wrapped in a variant as the av of its signature requires.
    QList<MenuLayout> children;
};

// A node's properties as (ia{sv}), and the names of removed ones as (ias).
struct MenuProperties {
    int id = 0;
    QVariantMap properties;
    auto fields() const { return std::tie(id, properties); }
    auto fields() { return std::tie(id, properties); }
};
KQ_DBUS_STRUCTURE(MenuProperties)
using MenuPropertiesList = QList<MenuProperties>;
struct MenuRemovedProperties {
    int id = 0;
    QStringList names;
    auto fields() const { return std::tie(id, names); }
    auto fields() { return std::tie(id, names); }
};
KQ_DBUS_STRUCTURE(MenuRemovedProperties)
using MenuRemovedPropertiesList = QList<MenuRemovedProperties>;

// One event of a group as (isvu).
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
    auto fields() const { return std::tie(id, eventId, data, timestamp); }
    auto fields() { return std::tie(id, eventId, data, timestamp); }
};
KQ_DBUS_STRUCTURE(MenuEvent)
using MenuEvents = QList<MenuEvent>;

// A shortcut as (aas): one list of key names per chord ("Control", "O").
using Shortcut = QList<QStringList>;

// Writes the id and properties, then every child as a variant holding a MenuLayout, which is
// marshalled by this same operator once registerSniTypes has registered the type, so the whole
// tree goes out recursively.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    // The element type is given, so a node without children still sends an empty array of the
    // right type.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayout& child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Clears the children first, so reading into a node that was used before keeps none of its old
// rows; qdbus_cast reads each variant back through this operator.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    node.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

} // namespace sni

} // namespace kq

// Lets QVariant carry the records, which the adaptors' properties and the child variants of
// MenuLayout need.
Q_DECLARE_METATYPE(kq::sni::Image)
Q_DECLARE_METATYPE(kq::sni::ToolTip)
Q_DECLARE_METATYPE(kq::sni::MenuLayout)
Q_DECLARE_METATYPE(kq::sni::MenuProperties)
Q_DECLARE_METATYPE(kq::sni::MenuRemovedProperties)
Q_DECLARE_METATYPE(kq::sni::MenuEvent)

namespace kq {

namespace {

// The same two paths serve every item on the connection; the constructor gives back only the ones
// it took.
const QString sniItemPath = QStringLiteral("/StatusNotifierItem");
const QString sniMenuPath = QStringLiteral("/MenuBar");

void registerSniTypes()
{
    // A static initialised once registers all the types for the process before the first adaptor
    // answers a call.
    static const bool registered = [] {
        qDBusRegisterMetaType<sni::Image>();
        qDBusRegisterMetaType<sni::Images>();
        qDBusRegisterMetaType<sni::ToolTip>();
        qDBusRegisterMetaType<sni::MenuLayout>();
        qDBusRegisterMetaType<sni::MenuProperties>();
        qDBusRegisterMetaType<sni::MenuPropertiesList>();
        qDBusRegisterMetaType<sni::MenuRemovedProperties>();
        qDBusRegisterMetaType<sni::MenuRemovedPropertiesList>();
        qDBusRegisterMetaType<sni::MenuEvent>();
        qDBusRegisterMetaType<sni::MenuEvents>();
        qDBusRegisterMetaType<sni::Shortcut>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Each size of `icon` as the tray takes pictures.
sni::Images sniImages(const QIcon& icon)
{
    sni::Images result;
    // An icon that reports no sizes gives an empty list, so the tray gets no picture.
    for (const QSize& size : icon.availableSizes()) {
        // ARGB32 keeps each pixel as the native word 0xAARRGGBB; qToBigEndian puts its bytes in A,
        // R, G, B order, so half-transparent red 0x80FF0000 goes out as 80 FF 00 00 whatever the
        // machine's byte order.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        sni::Image picture{image.width(), image.height(), {}};
        // Widened before multiplying; a 22 by 22 picture needs 1936 bytes.
        picture.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(picture.pixels.data());
        // Reads each row through constScanLine, so the output holds packed rows with no padding at
        // line ends.
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append(std::move(picture));
    }
    return result;
}

// The menu's node for row `row` (ids count from 1; the root is 0).
int menuRowId(qsizetype row)
{
    // Row 0 is node 1 and row 4 is node 5, keeping 0 free for the root.
    return int(row) + 1;
}

} // namespace

// org.kde.StatusNotifierItem on the item's object.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QString IconName READ none)
    Q_PROPERTY(kq::sni::Images IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(kq::sni::Images OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(kq::sni::Images AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(kq::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // Attaches to the item's exported object and reads the item's state on every property read, so
    // a new value needs only the matching New* signal.
    StatusNotifierItemAdaptor(QObject& object, StatusNotifierItem& item)
        : QDBusAbstractAdaptor(&object), m_item(item)
    {}

    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return m_item.m_id; }
    QString title() const { return m_item.m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by all the name properties; an empty IconName leaves IconPixmap as the icon's only
    // source.
    QString none() const { return {}; }
    // Converts the icon again on every read of the property.
    kq::sni::Images iconPixmap() const { return sniImages(m_item.m_icon); }
    kq::sni::Images noImages() const { return {}; }
    // Only the title slot carries text: the tooltip is set by setToolTip, and the icon name,
    // pictures and body are empty.
    kq::sni::ToolTip toolTip() const { return {QString(), {}, m_item.m_toolTip, QString()}; }
    // A click activates; the menu is for the other button.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(sniMenuPath); }

public slots:
    // The coordinates the tray sends become the QPoint passed with activated.
    void Activate(int x, int y)
    {
        later([at = QPoint(x, y)](auto& item) { emit item.activated(at); });
    }
    void ContextMenu(int x, int y)
    {
        later([at = QPoint(x, y)](auto& item) { emit item.contextMenuRequested(at); });
    }
    // Accepted and ignored, so the call gets a reply.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    // Emitted by the item when it changes a value, so the tray reads the property again.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // The app acts after the bus has its answer: what a click does (opening a window, quitting)
    // must not run inside the call that reports it.
    template <typename Act> void later(Act act)
    {
        // A QPointer guards the queued call: if the item is destroyed before the event loop runs
        // it, nothing happens.
        QMetaObject::invokeMethod(
            &m_item,
            [item = QPointer(&m_item), act] {
                if (item)
                    act(*item);
            },
            Qt::QueuedConnection);
    }

    StatusNotifierItem& m_item;
};

// com.canonical.dbusmenu on the menu's object: one level of rows under the root.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    DBusMenuAdaptor(QObject& object, StatusNotifierItem& item)
        : QDBusAbstractAdaptor(&object), m_item(item)
    {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // The layout goes back as an out-argument next to the revision. Parent 0 at any depth but 0
    // gives the root with nodes 1 to n; for three rows these are 1, 2 and 3. Any other parent, or
    // depth 0, gives that node alone, and an unknown id gives a node with no properties.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& names,
                   kq::sni::MenuLayout& layout)
    {
        layout = node(parentId, names);
        // The rows have no children: depth 0 asks for the node alone.
        if (parentId == 0 && recursionDepth != 0)
            for (qsizetype row = 0; row < m_item.m_menu.size(); ++row)
                layout.children.append(node(menuRowId(row), names));
        return revision;
    }

    // Ids outside 0 to n are left out of the answer without an error.
    kq::sni::MenuPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& names)
    {
        kq::sni::MenuPropertiesList result;
        for (const int id : ids)
            if (known(id))
                result.append({id, properties(id, names)});
        return result;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        // properties with a one-name filter, then that one value.
        return QDBusVariant(properties(id, {name}).value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        // Only "clicked" on a row node counts. The root (0), ids above n and every other event
        // type are ignored.
        if (eventId != QLatin1String("clicked") || id < 1 || id > m_item.m_menu.size())
            return;
        // Node 3 is row 2 of m_menu.
        const int row = id - 1;
        // A row without a label is a separator and does nothing when clicked.
        if (m_item.m_menu.at(row).label.isEmpty())
            return;
        // Queued like the item's clicks, so the row's action runs after the bus has its reply.
        QMetaObject::invokeMethod(
            &m_item,
            [item = QPointer(&m_item), row] {
                if (item)
                    emit item->menuRowTriggered(row);
            },
            Qt::QueuedConnection);
    }

    // Returns the ids it did not know. The root is known, so its events are dropped by Event
    // without being reported.
    QList<int> EventGroup(const kq::sni::MenuEvents& events)
    {
        QList<int> unknown;
        for (const kq::sni::MenuEvent& event : events) {
            if (known(event.id))
                Event(event.id, event.eventId, event.data, event.timestamp);
            else
                unknown.append(event.id);
        }
        return unknown;
    }

    // The menu never changes while shown: nothing to update.
    bool AboutToShow(int) { return false; }
    // Nothing needs updating, so the returned list stays empty; only unknown ids are reported.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown)
    {
        for (const int id : ids)
            if (!known(id))
                unknown.append(id);
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const kq::sni::MenuPropertiesList& updated,
                                const kq::sni::MenuRemovedPropertiesList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Returned by every GetLayout.
    static constexpr uint revision = 1;

    // Known ids run from 0, the root, to the number of rows, so three rows give 0 to 3.
    bool known(int id) const { return id >= 0 && id <= m_item.m_menu.size(); }

    kq::sni::MenuLayout node(int id, const QStringList& names) const
    {
        return {id, properties(id, names), {}};
    }

    // The node's properties, only those named when names are given.
    QVariantMap properties(int id, const QStringList& names) const
    {
        QVariantMap all;
        // The root only declares that its children form a submenu; an unknown id gets an empty
        // map.
        if (id == 0) {
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        } else if (known(id)) {
            const StatusNotifierItem::MenuRow& row = m_item.m_menu.at(id - 1);
            // An empty label marks a separator, which gets no label or shortcut but is enabled and
            // visible like the others.
            if (row.label.isEmpty()) {
                all.insert(QStringLiteral("type"), QStringLiteral("separator"));
            } else {
                all.insert(QStringLiteral("label"), row.label);
                if (!row.shortcut.isEmpty())
                    all.insert(QStringLiteral("shortcut"),
                               QVariant::fromValue(shortcut(row.shortcut)));
            }
            all.insert(QStringLiteral("enabled"), true);
            all.insert(QStringLiteral("visible"), true);
        }
        // No names means every property; otherwise only the named ones that exist, so an unknown
        // name is left out.
        if (names.isEmpty())
            return all;
        QVariantMap asked;
        for (const QString& name : names)
            if (all.contains(name))
                asked.insert(name, all.value(name));
        return asked;
    }

    // One list of key names per chord. PortableText writes "Ctrl+Shift+O", which becomes
    // ["Control", "Shift", "O"]; a sequence of two chords gives two lists.
    static kq::sni::Shortcut shortcut(const QKeySequence& sequence)
    {
        kq::sni::Shortcut chords;
        for (int chord = 0; chord < sequence.count(); ++chord) {
            QStringList keys = QKeySequence(sequence[chord])
                                   .toString(QKeySequence::PortableText)
                                   .split(u'+', Qt::SkipEmptyParts);
            for (QString& key : keys)
                if (key == QLatin1String("Ctrl"))
                    key = QStringLiteral("Control");
            chords.append(keys);
        }
        return chords;
    }

    StatusNotifierItem& m_item;
};

// Registers the types, picks a name and attaches both adaptors before anything is exported. The
// item's path comes first, the menu's only if that worked, and the name last, so once the name
// appears both objects answer. On any failure it gives back what it took and returns before
// connecting to the host, so the item never registers or shows.
StatusNotifierItem::StatusNotifierItem(TrayHost& host, QString id, QString title,
                                       QList<MenuRow> menu, QObject* parent)
    : QObject(parent), m_host(host), m_id(std::move(id)), m_title(std::move(title)),
      m_toolTip(m_title), m_menu(std::move(menu))
{
    registerSniTypes();
    static int made = 0;
    // The process id and a count of items, so process 4242's second item takes
    // org.kde.StatusNotifierItem-4242-2.
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++made);
    m_itemAdaptor = new StatusNotifierItemAdaptor(m_itemObject, *this);
    new DBusMenuAdaptor(m_menuObject, *this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool itemTaken =
        bus.registerObject(sniItemPath, &m_itemObject, QDBusConnection::ExportAdaptors);
    const bool menuTaken = itemTaken && bus.registerObject(sniMenuPath, &m_menuObject,
                                                           QDBusConnection::ExportAdaptors);
    m_onBus = menuTaken && bus.registerService(m_service);
    if (!m_onBus) {
        qWarning().noquote() << "the tray item could not take its place on the session bus:"
                             << bus.lastError().message();
        // What was taken is given back; paths this item never had are another's.
        if (menuTaken)
            bus.unregisterObject(sniMenuPath);
        if (itemTaken)
            bus.unregisterObject(sniItemPath);
        return;
    }
    connect(&m_host, &TrayHost::watcherArrived, this, &StatusNotifierItem::registerWithWatcher);
    connect(&m_host, &TrayHost::watcherLeft, this, [this] {
        // Bumping the count makes an answer still pending from the old watcher stale, so it cannot
        // mark the item registered again.
        ++m_registration;
        setRegistered(false);
    });
    connect(&m_host, &TrayHost::changed, this, &StatusNotifierItem::updateShown);
    m_host.ask();
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // An item that never got onto the bus has nothing to give back.
    if (!m_onBus)
        return;
    // The name first: the tray drops the item when its name leaves.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_service);
    bus.unregisterObject(sniMenuPath);
    bus.unregisterObject(sniItemPath);
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // The adaptor exists even when the item is not on the bus, so this emit is always made.
    emit m_itemAdaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title)
{
    m_toolTip = title;
    emit m_itemAdaptor->NewToolTip();
}

void StatusNotifierItem::registerWithWatcher()
{
    if (!m_onBus)
        return;
    // Only the answer to the latest request counts: an earlier one that arrives after a newer
    // request, or after the watcher left, is dropped.
    const quint64 registration = ++m_registration;
    QDBusMessage request = QDBusMessage::createMethodCall(
        TrayHost::watcherService, TrayHost::watcherPath, TrayHost::watcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    request.setArguments({m_service});
    // Without a watcher there is no tray to start: the item waits for one to arrive.
    request.setAutoStartService(false);
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(request, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, registration](QDBusPendingCallWatcher* call) {
                // The call's watcher is freed on every path, stale answers included.
                call->deleteLater();
                if (registration != m_registration)
                    return;
                setRegistered(!call->isError());
            });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    m_registered = registered;
    updateShown();
}

void StatusNotifierItem::updateShown()
{
    // A host that does not yet know whether a tray exists counts as none; shownChanged is emitted
    // only when the result changes.
    const bool shown = m_registered && m_host.known().value_or(false);
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

} // namespace kq

#include "StatusNotifierItem.moc"
