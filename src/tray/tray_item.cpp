#include "tray/tray_item.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <mutex>
#include <utility>

#include <unistd.h>

namespace ravu::desktop {

struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
struct SniToolTip {
  QString icon_name;
  QList<SniPixmap> pixmaps;
  QString title;
  QString description;
};
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
struct MenuEvent {
  int id = 0;
  QString event;
  QDBusVariant data;
  uint timestamp = 0;
};

}  // namespace ravu::desktop

Q_DECLARE_METATYPE(ravu::desktop::SniPixmap)
Q_DECLARE_METATYPE(ravu::desktop::SniToolTip)
Q_DECLARE_METATYPE(ravu::desktop::MenuLayout)
Q_DECLARE_METATYPE(ravu::desktop::MenuItemProperties)
Q_DECLARE_METATYPE(ravu::desktop::MenuEvent)

namespace ravu::desktop {

QDBusArgument &operator<<(QDBusArgument &a, const SniPixmap &p) {
  a.beginStructure();
  a << p.width << p.height << p.argb;
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, SniPixmap &p) {
  a.beginStructure();
  a >> p.width >> p.height >> p.argb;
  a.endStructure();
  return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const SniToolTip &t) {
  a.beginStructure();
  a << t.icon_name << t.pixmaps << t.title << t.description;
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, SniToolTip &t) {
  a.beginStructure();
  a >> t.icon_name >> t.pixmaps >> t.title >> t.description;
  a.endStructure();
  return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const MenuLayout &m) {
  a.beginStructure();
  a << m.id << m.properties;
  a.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const MenuLayout &child : m.children) a << QDBusVariant(QVariant::fromValue(child));
  a.endArray();
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, MenuLayout &m) {
  a.beginStructure();
  a >> m.id >> m.properties;
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant v;
    a >> v;
    m.children.push_back(qdbus_cast<MenuLayout>(v.variant()));
  }
  a.endArray();
  a.endStructure();
  return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const MenuItemProperties &m) {
  a.beginStructure();
  a << m.id << m.properties;
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, MenuItemProperties &m) {
  a.beginStructure();
  a >> m.id >> m.properties;
  a.endStructure();
  return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const MenuEvent &e) {
  a.beginStructure();
  a << e.id << e.event << e.data << e.timestamp;
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, MenuEvent &e) {
  a.beginStructure();
  a >> e.id >> e.event >> e.data >> e.timestamp;
  a.endStructure();
  return a;
}

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";

enum MenuId { kRoot = 0, kStatus = 1, kSeparator1 = 2, kToggle = 3, kOpen = 4, kSeparator2 = 5, kQuit = 6 };

void register_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<QList<SniPixmap>>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<QList<MenuItemProperties>>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
  });
}

bool name_has_owner(QDBusConnection &bus, const QString &name) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "NameHasOwner");
  call << name;
  QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().first().toBool();
}

}  // namespace

TrayTexts tray_texts(int language) {
  if (language == 1)
    return {QStringLiteral("Status — Connected"), QStringLiteral("Status — Disconnected"),
            QStringLiteral("Connected"),          QStringLiteral("Disconnected"),
            QStringLiteral("Connect"),            QStringLiteral("Disconnect"),
            QStringLiteral("Open Ravu Connect"),  QStringLiteral("Quit"),
            QStringLiteral("Ravu Connect")};
  return {QStringLiteral("Статус — Подключено"), QStringLiteral("Статус — Отключено"),
          QStringLiteral("Подключено"),          QStringLiteral("Отключено"),
          QStringLiteral("Подключиться"),        QStringLiteral("Отключиться"),
          QStringLiteral("Открыть Ravu Connect"), QStringLiteral("Выйти"),
          QStringLiteral("Ravu Connect")};
}

bool tray_watcher_present() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  return name_has_owner(bus, QStringLiteral("org.kde.StatusNotifierWatcher")) ||
         name_has_owner(bus, QStringLiteral("org.freedesktop.StatusNotifierWatcher"));
}

// The item's state and its two exported objects. The bus may call in on
// another thread than the UI's updates, so the state sits under a lock.
class TrayService {
 public:
  TrayService(int language, std::vector<TrayPixmap> icons, TrayActions actions)
      : texts_(tray_texts(language)), actions_(std::move(actions)), item_(*this), menu_(*this) {
    for (TrayPixmap &p : icons)
      pixmaps_.push_back({p.width, p.height,
                          QByteArray(reinterpret_cast<const char *>(p.argb.data()),
                                     static_cast<qsizetype>(p.argb.size()))});
  }

  std::string start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "нет сеансовой шины D-Bus: " + bus.lastError().message().toStdString();
    name_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
    if (!bus.registerVirtualObject(kItemPath, &item_) || !bus.registerVirtualObject(kMenuPath, &menu_))
      return "не удалось опубликовать объекты значка";
    if (!bus.registerService(name_)) return "имя " + name_.toStdString() + " занято";
    QString error;
    for (const char *watcher : {"org.kde.StatusNotifierWatcher", "org.freedesktop.StatusNotifierWatcher"}) {
      QDBusMessage call = QDBusMessage::createMethodCall(watcher, "/StatusNotifierWatcher", watcher,
                                                         "RegisterStatusNotifierItem");
      call << name_;
      QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
      if (reply.type() == QDBusMessage::ReplyMessage) return {};
      if (error.isEmpty()) error = reply.errorName() + ": " + reply.errorMessage();
    }
    return error.toStdString();
  }

  void stop() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!name_.isEmpty()) bus.unregisterService(name_);
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(kMenuPath);
  }

  void update(int language, bool connected) {
    uint revision;
    bool title_changed, tooltip_changed;
    {
      std::lock_guard lock(mu_);
      TrayTexts texts = tray_texts(language);
      auto description = [](const TrayTexts &t, bool c) { return c ? t.state_connected : t.state_disconnected; };
      title_changed = texts.title != texts_.title;
      tooltip_changed = title_changed || description(texts, connected) != description(texts_, connected_);
      texts_ = std::move(texts);
      connected_ = connected;
      revision = ++revision_;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (title_changed) bus.send(QDBusMessage::createSignal(kItemPath, kItemInterface, "NewTitle"));
    if (tooltip_changed) bus.send(QDBusMessage::createSignal(kItemPath, kItemInterface, "NewToolTip"));
    QDBusMessage layout = QDBusMessage::createSignal(kMenuPath, kMenuInterface, "LayoutUpdated");
    layout << revision << 0;
    bus.send(layout);
  }

  const QString &name() const { return name_; }

  // org.kde.StatusNotifierItem
  QVariantMap item_properties() {
    std::lock_guard lock(mu_);
    QVariantMap p;
    p["Id"] = QStringLiteral("ravu-connect");
    p["Category"] = QStringLiteral("ApplicationStatus");
    p["Title"] = texts_.title;
    p["Status"] = QStringLiteral("Active");
    p["WindowId"] = 0;
    for (const char *empty : {"IconName", "OverlayIconName", "AttentionIconName", "AttentionMovieName", "IconThemePath"})
      p[empty] = QString();
    p["IconPixmap"] = QVariant::fromValue(pixmaps_);
    p["OverlayIconPixmap"] = QVariant::fromValue(QList<SniPixmap>());
    p["AttentionIconPixmap"] = QVariant::fromValue(QList<SniPixmap>());
    p["ToolTip"] = QVariant::fromValue(
        SniToolTip{QString(), {}, texts_.title, connected_ ? texts_.state_connected : texts_.state_disconnected});
    p["ItemIsMenu"] = false;
    p["Menu"] = QVariant::fromValue(QDBusObjectPath(kMenuPath));
    return p;
  }

  // com.canonical.dbusmenu
  QVariantMap menu_properties() {
    QVariantMap p;
    p["Version"] = 3u;
    p["TextDirection"] = QStringLiteral("ltr");
    p["Status"] = QStringLiteral("normal");
    p["IconThemePath"] = QStringList();
    return p;
  }

  QList<MenuItemProperties> entries() {
    std::lock_guard lock(mu_);
    auto entry = [](int id, const QString &label, bool enabled) {
      QVariantMap p;
      p["label"] = label;
      p["enabled"] = enabled;
      p["visible"] = true;
      return MenuItemProperties{id, p};
    };
    auto separator = [](int id) {
      QVariantMap p;
      p["type"] = QStringLiteral("separator");
      p["visible"] = true;
      return MenuItemProperties{id, p};
    };
    return {entry(kStatus, connected_ ? texts_.status_connected : texts_.status_disconnected, false),
            separator(kSeparator1),
            entry(kToggle, connected_ ? texts_.disconnect : texts_.connect, true),
            entry(kOpen, texts_.open, true),
            separator(kSeparator2),
            entry(kQuit, texts_.quit, true)};
  }

  uint revision() {
    std::lock_guard lock(mu_);
    return revision_;
  }

  static QVariantMap filtered(const QVariantMap &props, const QStringList &names) {
    if (names.isEmpty()) return props;
    QVariantMap out;
    for (const QString &n : names)
      if (props.contains(n)) out[n] = props[n];
    return out;
  }

  MenuLayout layout(int parent, int depth, const QStringList &names) {
    MenuLayout root{kRoot, filtered({{"children-display", QStringLiteral("submenu")}}, names), {}};
    QList<MenuItemProperties> all = entries();
    if (parent != kRoot) {
      for (const MenuItemProperties &e : all)
        if (e.id == parent) return {e.id, filtered(e.properties, names), {}};
      return {parent, {}, {}};
    }
    if (depth != 0)
      for (const MenuItemProperties &e : all) root.children.push_back({e.id, filtered(e.properties, names), {}});
    return root;
  }

  // Activations only post: the effects run on the UI thread.
  void menu_event(int id, const QString &event) {
    if (event != QLatin1String("clicked")) return;
    if (id == kToggle && actions_.toggle) actions_.toggle();
    if (id == kOpen && actions_.activate) actions_.activate();
    if (id == kQuit && actions_.quit) actions_.quit();
  }
  void activate() {
    if (actions_.activate) actions_.activate();
  }

 private:
  class ItemObject final : public QDBusVirtualObject {
   public:
    explicit ItemObject(TrayService &s) : s_(s) {}
    QString introspect(const QString &) const override;
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override;

   private:
    TrayService &s_;
  };
  class MenuObject final : public QDBusVirtualObject {
   public:
    explicit MenuObject(TrayService &s) : s_(s) {}
    QString introspect(const QString &) const override;
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override;

   private:
    TrayService &s_;
  };

  std::mutex mu_;
  TrayTexts texts_;
  bool connected_ = false;
  uint revision_ = 1;
  QList<SniPixmap> pixmaps_;
  TrayActions actions_;
  QString name_;
  ItemObject item_;
  MenuObject menu_;
};

namespace {

bool reply_properties(const QDBusMessage &m, const QDBusConnection &bus, const char *interface,
                      const QVariantMap &props) {
  const QList<QVariant> args = m.arguments();
  const QString member = m.member();
  if (member == QLatin1String("GetAll")) {
    if (args.value(0).toString() != QLatin1String(interface) && !args.value(0).toString().isEmpty()) {
      bus.send(m.createErrorReply(QDBusError::UnknownInterface, "unknown interface"));
      return true;
    }
    bus.send(m.createReply(QVariant::fromValue(props)));
    return true;
  }
  if (member == QLatin1String("Get")) {
    const QString name = args.value(1).toString();
    if (args.value(0).toString() != QLatin1String(interface) || !props.contains(name)) {
      bus.send(m.createErrorReply(QDBusError::UnknownProperty, "unknown property"));
      return true;
    }
    bus.send(m.createReply(QVariant::fromValue(QDBusVariant(props[name]))));
    return true;
  }
  bus.send(m.createErrorReply(QDBusError::PropertyReadOnly, "read-only"));
  return true;
}

}  // namespace

QString TrayService::ItemObject::introspect(const QString &) const {
  return QStringLiteral(
      "<interface name=\"org.kde.StatusNotifierItem\">"
      "<property name=\"Category\" type=\"s\" access=\"read\"/>"
      "<property name=\"Id\" type=\"s\" access=\"read\"/>"
      "<property name=\"Title\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
      "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
      "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
      "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
      "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
      "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
      "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
      "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
      "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
      "</interface>");
}

bool TrayService::ItemObject::handleMessage(const QDBusMessage &m, const QDBusConnection &bus) {
  if (m.interface() == QLatin1String(kPropertiesInterface))
    return reply_properties(m, bus, kItemInterface, s_.item_properties());
  const QString member = m.member();
  if (member == QLatin1String("Activate")) {
    s_.activate();
  } else if (member == QLatin1String("ContextMenu")) {
    // The menu is published through dbusmenu; hosts show it themselves.
    bus.send(m.createErrorReply(QDBusError::NotSupported, "the menu is published through com.canonical.dbusmenu"));
    return true;
  } else if (member != QLatin1String("SecondaryActivate") && member != QLatin1String("Scroll")) {
    return false;
  }
  bus.send(m.createReply());
  return true;
}

QString TrayService::MenuObject::introspect(const QString &) const {
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
      "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
      "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
      "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
      "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
      "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
      "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
      "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
      "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
      "<arg type=\"s\" name=\"name\" direction=\"in\"/><arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
      "<arg type=\"s\" name=\"eventId\" direction=\"in\"/><arg type=\"v\" name=\"data\" direction=\"in\"/>"
      "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
      "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
      "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
      "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
      "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
      "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
      "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
      "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
      "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/><arg type=\"i\" name=\"parent\"/></signal>"
      "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/><arg type=\"u\" name=\"timestamp\"/></signal>"
      "</interface>");
}

bool TrayService::MenuObject::handleMessage(const QDBusMessage &m, const QDBusConnection &bus) {
  if (m.interface() == QLatin1String(kPropertiesInterface))
    return reply_properties(m, bus, kMenuInterface, s_.menu_properties());
  const QList<QVariant> args = m.arguments();
  const QString member = m.member();
  if (member == QLatin1String("GetLayout")) {
    QStringList names = qdbus_cast<QStringList>(args.value(2));
    MenuLayout layout = s_.layout(args.value(0).toInt(), args.value(1).toInt(), names);
    QDBusMessage reply = m.createReply();
    reply << s_.revision() << QVariant::fromValue(layout);
    bus.send(reply);
    return true;
  }
  if (member == QLatin1String("GetGroupProperties")) {
    QList<int> ids = qdbus_cast<QList<int>>(args.value(0));
    QStringList names = qdbus_cast<QStringList>(args.value(1));
    QList<MenuItemProperties> out;
    for (const MenuItemProperties &e : s_.entries())
      if (ids.isEmpty() || ids.contains(e.id)) out.push_back({e.id, filtered(e.properties, names)});
    bus.send(m.createReply(QVariant::fromValue(out)));
    return true;
  }
  if (member == QLatin1String("GetProperty")) {
    for (const MenuItemProperties &e : s_.entries())
      if (e.id == args.value(0).toInt() && e.properties.contains(args.value(1).toString())) {
        bus.send(m.createReply(QVariant::fromValue(QDBusVariant(e.properties[args.value(1).toString()]))));
        return true;
      }
    bus.send(m.createErrorReply(QDBusError::InvalidArgs, "unknown menu entry or property"));
    return true;
  }
  if (member == QLatin1String("Event")) {
    s_.menu_event(args.value(0).toInt(), args.value(1).toString());
    bus.send(m.createReply());
    return true;
  }
  if (member == QLatin1String("EventGroup")) {
    QList<MenuEvent> events = qdbus_cast<QList<MenuEvent>>(args.value(0));
    QList<int> errors;
    for (const MenuEvent &e : events) {
      if (e.id < kStatus || e.id > kQuit) errors.push_back(e.id);
      else s_.menu_event(e.id, e.event);
    }
    bus.send(m.createReply(QVariant::fromValue(errors)));
    return true;
  }
  if (member == QLatin1String("AboutToShow")) {
    bus.send(m.createReply(false));
    return true;
  }
  if (member == QLatin1String("AboutToShowGroup")) {
    QDBusMessage reply = m.createReply();
    reply << QVariant::fromValue(QList<int>()) << QVariant::fromValue(QList<int>());
    bus.send(reply);
    return true;
  }
  return false;
}

StatusNotifierTray::StatusNotifierTray(std::unique_ptr<TrayService> service) : service_(std::move(service)) {}

StatusNotifierTray::~StatusNotifierTray() {
  if (QCoreApplication::instance()) service_->stop();
}

std::variant<std::shared_ptr<StatusNotifierTray>, std::string> StatusNotifierTray::create(
    int language, std::vector<TrayPixmap> icons, TrayActions actions) {
  register_types();
  auto service = std::make_unique<TrayService>(language, std::move(icons), std::move(actions));
  std::string error = service->start();
  if (!error.empty()) {
    service->stop();
    return error;
  }
  return std::shared_ptr<StatusNotifierTray>(new StatusNotifierTray(std::move(service)));
}

void StatusNotifierTray::update(int language, bool connected) { service_->update(language, connected); }

QString StatusNotifierTray::service_name() const { return service_->name(); }

}  // namespace ravu::desktop
