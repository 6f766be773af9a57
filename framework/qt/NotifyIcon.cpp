#include "NotifyIcon.h"

#include "Exceptions.h"
#include "Menus.h"
#include "QtNative.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::optional<NotificationArea>& Override() {
  static std::optional<NotificationArea> area;
  return area;
}

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The question Qt's platform themes ask before they create a D-Bus icon: is there a watcher on
// the session bus, and has a host registered with it? Asked once, at start, with a short time
// limit, and only when the bus itself says a watcher is there; not at all without a session bus
// address (connecting would start a bus of its own).
bool StatusNotifierHostRegistered() {
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  if (!bus.interface()->isServiceRegistered(kWatcher)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcher, QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  constexpr int kTimeoutMs = 2000;
  const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Whether an X11 notification area runs: the selection _NET_SYSTEM_TRAY_S<screen> has an owner.
// One round trip to the X server; false on other window systems.
bool XEmbedTrayRunning() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* connection = x11->connection();
  // The screen number is the display name's part after the dot (":1.0"); 0 when it has none.
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    if (const char* dot = std::strrchr(display, '.');
        dot != nullptr && dot > std::strrchr(display, ':'))
      screen = std::atoi(dot + 1);
  }
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr);
  if (atom == nullptr) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  const bool owned = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return owned;
}

void AttachWaitingIcons(NotificationArea area);

// Qt decides once per process, when its first tray icon is made, whether icons go over D-Bus or
// into an X11 tray, and never again: over D-Bus when a StatusNotifierWatcher with a registered
// host is on the session bus at that moment. And the X11 icon it makes where neither exists
// listens for a tray through a signal that only its X11 backend has (on Wayland it warns "No such
// signal QPlatformNativeInterface::systemTrayWindowChanged" and the icon never comes). So no Qt
// icon is made before a notification area exists. Until then this watch looks for one: a
// StatusNotifierWatcher registering on the session bus (announced by the bus) and a host
// registering with it (asked without waiting), and an X11 tray taking its selection (one round
// trip a tick). A desktop may bring both at about the same moment (GNOME's AppIndicator extension
// takes the X11 selection as it registers its watcher): an X11 tray seen alone is taken only once
// it has stayed alone for a settling time, so that the D-Bus item, which draws the menu the
// desktop's own way, is made when both come. Whatever this watch saw, the icon then follows the
// kind Qt made (KindMade). It runs only while an icon waits.
class AreaWatch : public QObject {
public:
  static AreaWatch& Instance() {
    static auto* watch = new AreaWatch;  // lives as long as the application's event loop
    return *watch;
  }

  // Called when an icon starts waiting.
  void Start() {
    if (!tick_.isActive()) tick_.start();
    if (busWatch_ == nullptr && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (!bus.isConnected()) return;
      busWatch_ =
          new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
      connect(busWatch_, &QDBusServiceWatcher::serviceRegistered, this, [this] { AskHost(); });
      AskHost();
    }
  }

private:
  AreaWatch() {
    constexpr int kTickMs = 250;
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &AreaWatch::Tick);
  }

  void Tick() {
    if (!XEmbedTrayRunning()) {
      trayAlone_.invalidate();
    } else if (!trayAlone_.isValid()) {
      trayAlone_.start();
    } else if (trayAlone_.hasExpired(kSettleMs)) {
      return Found(NotificationArea::XEmbed);
    }
    if (busWatch_ != nullptr) AskHost();  // a watcher, or its host, that comes later
  }

  // Asks the watcher whether a host has registered; the answer arrives as a reply, later.
  void AskHost() {
    if (asking_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    asking_ = true;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
      done->deleteLater();
      asking_ = false;
      const QDBusPendingReply<QDBusVariant> reply = *done;
      if (reply.isError()) return;  // no watcher (yet)
      if (reply.value().variant().toBool() && tick_.isActive())
        Found(NotificationArea::StatusNotifier);
    });
  }

  void Found(NotificationArea area) {
    tick_.stop();
    trayAlone_.invalidate();
    AttachWaitingIcons(area);
  }

  // How long an X11 tray must be the only notification area before the icon goes into it, in
  // milliseconds: the other kind, coming with it, is then on the bus too.
  static constexpr qint64 kSettleMs = 1000;

  QTimer tick_;
  QDBusServiceWatcher* busWatch_ = nullptr;
  bool asking_ = false;
  QElapsedTimer trayAlone_;  // since the X11 tray was seen with no host; invalid otherwise
};

// One icon: what the record asked for, the Qt icon once a notification area exists, and what
// its activations become.
class NotifyIconEntry : public QObject {
public:
  NotifyIconEntry(HWND window, UINT id);
  ~NotifyIconEntry() override;

  void Update(const NOTIFYICONDATA& data);
  // Makes the Qt icon for this kind of notification area and shows it; the window's own
  // visibility is not touched.
  void Attach(NotificationArea area);
  void Activated(QSystemTrayIcon::ActivationReason reason);
  void ExportMenu();

  HWND window_;
  UINT id_;
  NotificationArea area_ = NotificationArea::None;
  QSystemTrayIcon* icon_ = nullptr;  // none while the icon waits for a notification area
  TPopupMenu* menu_ = nullptr;       // the menu to hand to hosts that draw it themselves
  HICON picture_ = nullptr;
  QString tip_;
  UINT callbackMessage_ = 0;
  bool delivers_ = false;
  // Set while a right-button press is being delivered: a menu opened then is the program's own.
  bool deliveringContext_ = false;
};

std::vector<NotifyIconEntry*>& Entries() {
  static std::vector<NotifyIconEntry*> entries;
  return entries;
}

NotifyIconEntry* FindEntry(HWND window, UINT id) {
  for (NotifyIconEntry* entry : Entries())
    if (entry->window_ == window && entry->id_ == id) return entry;
  return nullptr;
}

void AttachWaitingIcons(NotificationArea area) {
  const std::vector<NotifyIconEntry*> entries = Entries();  // Attach may run a window's code
  for (NotifyIconEntry* entry : entries)
    if (entry->icon_ == nullptr) entry->Attach(area);
}

NotifyIconEntry::NotifyIconEntry(HWND window, UINT id)
    : QObject(NativeWidget(window)), window_(window), id_(id) {
  Entries().push_back(this);
}

NotifyIconEntry::~NotifyIconEntry() {
  auto& entries = Entries();
  entries.erase(std::remove(entries.begin(), entries.end(), this), entries.end());
}

void NotifyIconEntry::Update(const NOTIFYICONDATA& data) {
  if (data.uFlags & NIF_MESSAGE) {
    callbackMessage_ = data.uCallbackMessage;
    delivers_ = true;
  }
  if (data.uFlags & NIF_ICON) picture_ = data.hIcon;
  if (data.uFlags & NIF_TIP) {
    const QString tip = QString::fromUtf8(
        data.szTip, static_cast<qsizetype>(::strnlen(data.szTip, NotifyIconTipSize)));
    tip_ = tip.left(NotifyIconTipSize - 1);
  }
  if (icon_ == nullptr) return;
  if (data.uFlags & NIF_ICON) icon_->setIcon(NativeIcon(picture_));
  if (data.uFlags & NIF_TIP) icon_->setToolTip(tip_);
}

// The kind of icon Qt made, once it is shown: its X11 icon keeps a watch of its own for the X11
// tray (QSystemTrayWatcher, a child of the icon); its D-Bus item has none.
NotificationArea KindMade(const QSystemTrayIcon& icon) {
  for (const QObject* child : icon.children())
    if (std::strcmp(child->metaObject()->className(), "QSystemTrayWatcher") == 0)
      return NotificationArea::XEmbed;
  return NotificationArea::StatusNotifier;
}

void NotifyIconEntry::Attach(NotificationArea area) {
  icon_ = new QSystemTrayIcon(this);
  connect(icon_, &QSystemTrayIcon::activated, this, &NotifyIconEntry::Activated);
  if (picture_ != nullptr) icon_->setIcon(NativeIcon(picture_));
  icon_->setToolTip(tip_);
  // A D-Bus item registers with the menu it has when it is shown, and the kind Qt made is known
  // only then: the menu goes with it, and is taken back from an X11 icon, whose menu the program
  // opens itself. No event is handled in between.
  if (menu_ != nullptr) icon_->setContextMenu(NativeMenu(*menu_));
  icon_->show();
  // A kind set by a test is taken as it is; otherwise what Qt made, whatever the watch saw.
  area_ = Override() ? area : KindMade(*icon_);
  if (menu_ == nullptr) return;
  if (area_ == NotificationArea::StatusNotifier) ExportMenu();
  else icon_->setContextMenu(nullptr);
}

void NotifyIconEntry::Activated(QSystemTrayIcon::ActivationReason reason) {
  if (!delivers_) return;
  LPARAM mouse = 0;
  switch (reason) {
    case QSystemTrayIcon::Context: mouse = WM_RBUTTONDOWN; break;
    case QSystemTrayIcon::DoubleClick: mouse = WM_LBUTTONDBLCLK; break;
    case QSystemTrayIcon::Trigger:
      mouse = area_ == NotificationArea::StatusNotifier ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
      break;
    case QSystemTrayIcon::MiddleClick: mouse = WM_MBUTTONDOWN; break;
    default: return;
  }
  // The entry may go during the delivery, and the procedure may raise (EAbort, say).
  QPointer<NotifyIconEntry> self(this);
  deliveringContext_ = mouse == WM_RBUTTONDOWN;
  try {
    SendMessage(window_, callbackMessage_, id_, mouse);
  } catch (...) {
    if (self) deliveringContext_ = false;
    throw;
  }
  if (self) deliveringContext_ = false;
}

void NotifyIconEntry::ExportMenu() {
  TPopupMenu* menu = menu_;
  QMenu* native = NativeMenu(*menu);
  icon_->setContextMenu(native);
  // The menu and its widget go together, with the form that owns both.
  connect(native, &QMenu::aboutToShow, this, [this, menu] {
    if (deliveringContext_) return;
    try {
      menu->OnPopup(menu);
    } catch (const EAbort&) {
      // The host opens the menu whatever we answer.
    }
  });
}

}  // namespace

NotificationArea CurrentNotificationArea() {
  if (Override()) return *Override();
  // Qt's own QSystemTrayIcon::isSystemTrayAvailable() is not asked: it would make Qt decide
  // between D-Bus and X11 icons for good, before a notification area that comes later exists.
  if (StatusNotifierHostRegistered()) return NotificationArea::StatusNotifier;
  return XEmbedTrayRunning() ? NotificationArea::XEmbed : NotificationArea::None;
}

void OverrideNotificationArea(std::optional<NotificationArea> area) { Override() = area; }

bool Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data) {
  if (data == nullptr || data->hWnd == nullptr) return false;
  NotifyIconEntry* entry = FindEntry(data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD: {
      if (entry != nullptr) return false;
      entry = new NotifyIconEntry(data->hWnd, data->uID);
      entry->Update(*data);
      // A kind set by a test is taken as it is, even None; otherwise the icon waits for a
      // notification area when there is none yet.
      const NotificationArea area = CurrentNotificationArea();
      if (area != NotificationArea::None || Override()) entry->Attach(area);
      else AreaWatch::Instance().Start();
      return true;
    }
    case NIM_DELETE:
      if (entry == nullptr) return false;
      if (entry->icon_ != nullptr) entry->icon_->hide();
      delete entry;
      return true;
    default: return false;
  }
}

bool Shell_NotifyIconMenu(const NOTIFYICONDATA& data, TPopupMenu* menu) {
  NotifyIconEntry* entry = FindEntry(data.hWnd, data.uID);
  if (entry == nullptr || menu == nullptr) return false;
  entry->menu_ = menu;  // an icon that waits hands it over once it knows its host
  if (entry->icon_ == nullptr || entry->area_ != NotificationArea::StatusNotifier) return false;
  entry->ExportMenu();
  return true;
}

QSystemTrayIcon* FindNotifyIcon(HWND window, UINT id) {
  NotifyIconEntry* entry = FindEntry(window, id);
  return entry != nullptr ? entry->icon_ : nullptr;
}
