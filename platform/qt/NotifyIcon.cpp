#include "NotifyIcon.h"

#include "Exceptions.h"
#include "Menus.h"
#include "QtNative.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::optional<NotificationArea>& Override() {
  static std::optional<NotificationArea> area;
  return area;
}

// The question Qt's platform themes ask before they create a D-Bus icon: is there a watcher on
// the session bus, and has a host registered with it? Answered with a short time limit, and not
// at all without a session bus address (connecting would start a bus of its own).
bool StatusNotifierHostRegistered() {
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  if (!bus.interface()->isServiceRegistered(watcher)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      watcher, QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
  constexpr int kTimeoutMs = 2000;
  const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// One icon: the Qt icon, and what its activations become.
class NotifyIconEntry : public QObject {
public:
  NotifyIconEntry(HWND window, UINT id, NotificationArea area);
  ~NotifyIconEntry() override;

  void Update(const NOTIFYICONDATA& data);
  void Activated(QSystemTrayIcon::ActivationReason reason);
  void ExportMenu(TPopupMenu* menu);

  HWND window_;
  UINT id_;
  NotificationArea area_;
  QSystemTrayIcon* icon_;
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

NotifyIconEntry::NotifyIconEntry(HWND window, UINT id, NotificationArea area)
    : QObject(NativeWidget(window)),
      window_(window),
      id_(id),
      area_(area),
      icon_(new QSystemTrayIcon(this)) {
  Entries().push_back(this);
  connect(icon_, &QSystemTrayIcon::activated, this, &NotifyIconEntry::Activated);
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
  if (data.uFlags & NIF_ICON) icon_->setIcon(NativeIcon(data.hIcon));
  if (data.uFlags & NIF_TIP) {
    const QString tip = QString::fromUtf8(data.szTip, static_cast<qsizetype>(
                                                          ::strnlen(data.szTip, NotifyIconTipSize)));
    icon_->setToolTip(tip.left(NotifyIconTipSize - 1));
  }
}

void NotifyIconEntry::Activated(QSystemTrayIcon::ActivationReason reason) {
  if (!delivers_) return;
  LPARAM mouse = 0;
  switch (reason) {
    case QSystemTrayIcon::Context:
      mouse = WM_RBUTTONDOWN;
      break;
    case QSystemTrayIcon::DoubleClick:
      mouse = WM_LBUTTONDBLCLK;
      break;
    case QSystemTrayIcon::Trigger:
      mouse = area_ == NotificationArea::StatusNotifier ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
      break;
    case QSystemTrayIcon::MiddleClick:
      mouse = WM_MBUTTONDOWN;
      break;
    default:
      return;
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

void NotifyIconEntry::ExportMenu(TPopupMenu* menu) {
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
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return NotificationArea::None;
  return StatusNotifierHostRegistered() ? NotificationArea::StatusNotifier
                                        : NotificationArea::XEmbed;
}

void OverrideNotificationArea(std::optional<NotificationArea> area) { Override() = area; }

bool Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data) {
  if (data == nullptr || data->hWnd == nullptr) return false;
  NotifyIconEntry* entry = FindEntry(data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD:
      if (entry != nullptr) return false;
      entry = new NotifyIconEntry(data->hWnd, data->uID, CurrentNotificationArea());
      entry->Update(*data);
      entry->icon_->show();
      return true;
    case NIM_DELETE:
      if (entry == nullptr) return false;
      entry->icon_->hide();
      delete entry;
      return true;
    default:
      return false;
  }
}

bool Shell_NotifyIconMenu(const NOTIFYICONDATA& data, TPopupMenu* menu) {
  NotifyIconEntry* entry = FindEntry(data.hWnd, data.uID);
  if (entry == nullptr || menu == nullptr || entry->area_ != NotificationArea::StatusNotifier)
    return false;
  entry->ExportMenu(menu);
  return true;
}

QSystemTrayIcon* FindNotifyIcon(HWND window, UINT id) {
  NotifyIconEntry* entry = FindEntry(window, id);
  return entry != nullptr ? entry->icon_ : nullptr;
}
