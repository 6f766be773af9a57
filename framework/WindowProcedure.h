// Window procedures. A window that has one installed sees its messages through a chain of
// procedures before the framework acts: the last link is the framework's own procedure
// (FrameworkWndProc), which hands system commands to the window's form (TForm::WMSysCommand) and
// everything else to the default procedure.
//
// Two kinds of traffic become messages:
// - the window becoming minimised (by its title-bar button, the window manager or the program)
//   arrives as WM_SYSCOMMAND with SC_MINIMIZE;
// - SendMessage() delivers a message to the window, for example a notification-area icon's
//   callback message.
//
// A minimise has already been carried out by the window manager when the backend learns of it,
// so the command works the other way round from a request: the default procedure accepts it and
// leaves the window minimised; a handler that does not pass it on refuses it, and the window
// returns to its normal state.
#pragma once

#include <cstdint>

#ifdef _WIN32
// On Windows a window is the system's own: its handle, the message numbers, POINT, and the calls
// SendMessage, CallWindowProc, DefWindowProc, ShowWindow, IsWindowVisible, GetCursorPos and
// RegisterWindowMessage below are the system's. A minimise arrives there before it is carried
// out, as a request that the default procedure carries out.
#include <windows.h>

// The framework's own, below, instead of the system's macro for the 32-bit call.
#undef SetWindowLong
inline constexpr int GWL_WNDPROC = GWLP_WNDPROC;
#else
// A window of the framework, opaque: each backend knows what stands behind it.
struct WindowHandle;
using HWND = WindowHandle*;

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

struct POINT {
  int x = 0;
  int y = 0;
};

// Runs a procedure on a message and returns its result.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers a message to the window's current procedure (through the window's event path, so an
// exception that leaves the procedure reaches the application's error display) and returns the
// procedure's result; 0 when the procedure did not return.
LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The default procedure. For WM_SYSCOMMAND: SC_MINIMIZE minimises (or accepts a minimise that
// has already happened), SC_RESTORE returns to the normal state, SC_CLOSE closes the window.
// Every other message is ignored. Returns 0.
LRESULT DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// SW_HIDE hides the window, SW_SHOW shows it; returns whether it was visible before.
bool ShowWindow(HWND window, int command);
// True while the window is shown, minimised or not.
bool IsWindowVisible(HWND window);
// The mouse cursor's position on the screen.
bool GetCursorPos(POINT* point);
// The number of the message with this name, the same for the same name for as long as the
// program runs, from 0xC000 up; 0 once the numbers up to 0xFFFF are used. Messages are
// registered by name so that programs that do not know each other can agree on one, as the
// shell's "TaskbarCreated". Nothing here sends such a message of its own: on these desktops no
// shell announces a new notification area, and Qt puts an icon back itself when an X11 tray or
// a StatusNotifierItem host starts again.
UINT RegisterWindowMessage(const char* name);
#endif

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Replaces the window's procedure (index GWL_WNDPROC only) and returns the one that was in place;
// the first call on a window returns FrameworkWndProc. Other indexes change nothing and return
// null.
WNDPROC SetWindowLong(HWND window, int index, WNDPROC procedure);

// The framework's procedure, the last link of every chain: WM_SYSCOMMAND goes to the window's
// form (TForm::WMSysCommand), everything else to DefWindowProc.
LRESULT FrameworkWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
