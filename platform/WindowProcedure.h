// Window procedures for top-level widgets. A widget that has one installed sees its messages
// through a chain of procedures before the framework acts: the last link is the framework's own
// procedure (FrameworkWndProc), which hands system commands to the form's handler (when the form
// declares one, TSysCommandHandler) and everything else to the default procedure.
//
// The chain is fed by an event filter on the widget. It turns two kinds of traffic into messages:
// - the widget becoming minimised (by its title-bar button, the window manager or the program)
//   arrives as WM_SYSCOMMAND with SC_MINIMIZE, after which the event goes on to Qt as usual;
// - SendMessage() delivers a message to the widget, for example a notification-area icon's
//   callback message.
//
// A minimise has already been carried out by the window manager when Qt reports it, so the
// command works the other way round from a request: the default procedure accepts it and leaves
// the window minimised; a handler that does not pass it on refuses it, and the window returns to
// its normal state. For a window that is hidden by then, the minimised flag is cleared only just
// before the window is shown again: clearing it on a hidden window makes the X11 backend map the
// window again, an empty frame with a taskbar entry.
#pragma once

#include <cstdint>

class QWidget;

using HWND = QWidget*;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr int GWL_WNDPROC = -4;

inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_USER = 0x0400;

// System commands (the wParam of WM_SYSCOMMAND; the low four bits are the system's own).
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

struct POINT {
  int x = 0;
  int y = 0;
};

// Replaces the window's procedure (index GWL_WNDPROC only) and returns the one that was in place;
// the first call on a window returns FrameworkWndProc. Other indexes change nothing and return
// null.
WNDPROC SetWindowLong(HWND window, int index, WNDPROC procedure);
WNDPROC GetWindowLong(HWND window, int index);

// Runs a procedure on a message and returns its result.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers a message to the window's current procedure (through the window's event path, so an
// exception that leaves the procedure reaches the application's error display) and returns the
// procedure's result; 0 when the procedure did not return.
LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The framework's procedure, the last link of every chain: WM_SYSCOMMAND goes to the form's
// WMSysCommand when the form is a TSysCommandHandler, everything else to DefWindowProc.
LRESULT FrameworkWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The default procedure. For WM_SYSCOMMAND: SC_MINIMIZE minimises (or accepts a minimise that
// has already happened), SC_RESTORE returns to the normal state, SC_CLOSE closes the window.
// Every other message is ignored. Returns 0.
LRESULT DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// SW_HIDE hides the window, SW_SHOW shows it; returns whether it was visible before.
bool ShowWindow(HWND window, int command);
// True while the window is shown, minimised or not.
bool IsWindowVisible(HWND window);
// True while the window is minimised; false for a window whose minimise was refused, even while
// it is hidden and still carries the flag.
bool IsIconic(HWND window);
// The mouse cursor's position on the screen.
bool GetCursorPos(POINT* point);

// A form that handles system commands itself derives from this besides its widget class; the
// framework's procedure then calls WMSysCommand for every WM_SYSCOMMAND that reaches it.
class TSysCommandHandler {
public:
  virtual ~TSysCommandHandler() = default;
  virtual void WMSysCommand(TMessage& Message) = 0;

protected:
  // What the framework does with a message the form does not handle itself: the default
  // procedure, on the widget this object is.
  void DefaultHandler(TMessage& Message);
};
