#include "WindowProcedure.h"

#include "Forms.h"
#include "QtNative.h"
#include "QtWindowHandle.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <map>
#include <string>

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A message on its way to a window's procedure, carried through the window's event path.
class MessageEvent : public QEvent {
public:
  explicit MessageEvent(const TMessage& message) : QEvent(kMessageEvent), message_(message) {}
  TMessage message_;
  bool delivered_ = false;
};

// The procedure chain of one window and the filter that feeds it. Owned by the window.
class WindowHook : public QObject {
public:
  explicit WindowHook(HWND window);
  ~WindowHook() override;

  static WindowHook* Of(HWND window);
  static WindowHook* Ensure(HWND window);

  WNDPROC procedure_ = &FrameworkWndProc;
  // The window was minimised and the minimise has not (yet) been accepted by the default
  // procedure: as far as the program is concerned it is in its normal state.
  bool minimiseRefused_ = false;
  // Set while the default procedure itself minimises the window.
  bool minimising_ = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Minimised();
  void RestoreNormalState();

  HWND handle_;
  QWidget* window_;
};

QHash<HWND, WindowHook*>& Hooks() {
  static QHash<HWND, WindowHook*> hooks;
  return hooks;
}

WindowHook::WindowHook(HWND window)
    : QObject(NativeWidget(window)), handle_(window), window_(NativeWidget(window)) {
  Hooks().insert(window, this);
  window_->installEventFilter(this);
}

WindowHook::~WindowHook() { Hooks().remove(handle_); }

WindowHook* WindowHook::Of(HWND window) { return Hooks().value(window, nullptr); }

WindowHook* WindowHook::Ensure(HWND window) {
  WindowHook* hook = Of(window);
  return hook != nullptr ? hook : new WindowHook(window);
}

bool WindowHook::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == kMessageEvent) {
    auto* message = static_cast<MessageEvent*>(event);
    const TMessage& m = message->message_;
    message->message_.Result = procedure_(handle_, m.Msg, m.WParam, m.LParam);
    message->delivered_ = true;
    return true;
  }
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimised = change->oldState().testFlag(Qt::WindowMinimized);
    const bool isMinimised = window_->windowState().testFlag(Qt::WindowMinimized);
    if (isMinimised && !wasMinimised && !minimising_) Minimised();
    if (!isMinimised) minimiseRefused_ = false;
    return false;  // Qt's own handling goes on
  }
  if (event->type() == QEvent::Show && minimiseRefused_) {
    // The show event comes just before the window is mapped: the one moment at which clearing
    // the flag neither leaves a frame behind nor shows the window minimised.
    RestoreNormalState();
  }
  return false;
}

void WindowHook::Minimised() {
  minimiseRefused_ = true;  // until the default procedure accepts it
  procedure_(handle_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  if (!minimiseRefused_ || !window_->isVisible()) return;
  // Refused while still on screen: back to normal once Qt has finished with this change.
  QPointer<QWidget> window(window_);
  QMetaObject::invokeMethod(
      this,
      [this, window] {
        if (window && minimiseRefused_) RestoreNormalState();
      },
      Qt::QueuedConnection);
}

void WindowHook::RestoreNormalState() {
  minimiseRefused_ = false;
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
}

}  // namespace

WNDPROC SetWindowLong(HWND window, int index, WNDPROC procedure) {
  if (window == nullptr || index != GWL_WNDPROC || procedure == nullptr) return nullptr;
  WindowHook* hook = WindowHook::Ensure(window);
  const WNDPROC previous = hook->procedure_;
  hook->procedure_ = procedure;
  return previous;
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return procedure != nullptr ? procedure(window, msg, wParam, lParam) : 0;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  if (WindowHook::Of(window) == nullptr) return FrameworkWndProc(window, msg, wParam, lParam);
  MessageEvent event(TMessage{msg, wParam, lParam, 0});
  QCoreApplication::sendEvent(NativeWidget(window), &event);
  return event.delivered_ ? event.message_.Result : 0;
}

LRESULT FrameworkWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSCOMMAND) {
    if (TForm* form = FormOf(window)) {
      TMessage message{msg, wParam, lParam, 0};
      form->WMSysCommand(message);
      return message.Result;
    }
  }
  return DefWindowProc(window, msg, wParam, lParam);
}

LRESULT DefWindowProc(HWND handle, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  QWidget* window = NativeWidget(handle);
  if (window == nullptr || msg != WM_SYSCOMMAND) return 0;
  WindowHook* hook = WindowHook::Of(handle);
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      if (hook != nullptr && hook->minimiseRefused_) {
        hook->minimiseRefused_ = false;  // it has happened already; now it stays
      } else if (!window->windowState().testFlag(Qt::WindowMinimized)) {
        if (hook != nullptr) hook->minimising_ = true;
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        if (hook != nullptr) hook->minimising_ = false;
      }
      break;
    case SC_RESTORE:
      window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
    case SC_CLOSE: window->close(); break;
    default: break;
  }
  return 0;
}

bool ShowWindow(HWND handle, int command) {
  QWidget* window = NativeWidget(handle);
  if (window == nullptr) return false;
  const bool wasVisible = window->isVisible();
  if (command == SW_HIDE) window->hide();
  if (command == SW_SHOW) window->show();
  return wasVisible;
}

bool IsWindowVisible(HWND window) {
  return NativeWidget(window) != nullptr && NativeWidget(window)->isVisible();
}

UINT RegisterWindowMessage(const char* name) {
  static std::map<std::string, UINT> registered;  // the GUI thread's alone
  constexpr UINT kFirst = 0xC000, kLast = 0xFFFF;
  if (name == nullptr) return 0;
  const auto found = registered.find(name);
  if (found != registered.end()) return found->second;
  const UINT next = kFirst + static_cast<UINT>(registered.size());
  if (next > kLast) return 0;
  registered.emplace(name, next);
  return next;
}

bool GetCursorPos(POINT* point) {
  if (point == nullptr) return false;
  const QPoint position = QCursor::pos();
  point->x = position.x();
  point->y = position.y();
  return true;
}

WNDPROC CurrentWindowProcedure(HWND window) {
  const WindowHook* hook = WindowHook::Of(window);
  return hook != nullptr ? hook->procedure_ : &FrameworkWndProc;
}

bool IsMinimised(HWND handle) {
  QWidget* window = NativeWidget(handle);
  if (window == nullptr || !window->windowState().testFlag(Qt::WindowMinimized)) return false;
  const WindowHook* hook = WindowHook::Of(handle);
  return hook == nullptr || !hook->minimiseRefused_;
}
