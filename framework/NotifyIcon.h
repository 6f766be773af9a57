// Icons in the notification area. An icon is added and deleted with a record that names its
// window and identifier; while it exists, the user's mouse actions on it reach that window's
// procedure as the record's callback message, with the icon's identifier as wParam and the mouse
// event as lParam:
//   right-button press            -> WM_RBUTTONDOWN
//   double-click                  -> WM_LBUTTONDBLCLK
//   left-button press             -> WM_LBUTTONDOWN
//   middle-button press           -> WM_MBUTTONDOWN
//
// Two kinds of notification area exist on X11 desktops: the D-Bus StatusNotifierItem protocol and
// the XEmbed system tray. A StatusNotifierItem host reports every click as one activation and
// never a double-click; there the activation arrives as WM_LBUTTONDBLCLK, so that "show on
// double-click" stays reachable.
#pragma once

#include "WindowProcedure.h"

#include <cstdint>

class TPopupMenu;

// Room for the tip, in characters, the terminating zero included: 63 characters show.
inline constexpr int NotifyIconTipSize = 64;

#ifdef _WIN32
// On Windows the icon, the record (NOTIFYICONDATA, which has room for a longer tip there),
// NIM_*, NIF_* and Shell_NotifyIcon are the system's.
#include <windows.h>
#include <shellapi.h>
#else
// An icon picture, opaque: the application's own icon comes from TApplication::Icon().
struct IconHandle;
using HICON = IconHandle*;

inline constexpr UINT NIM_ADD = 0;
inline constexpr UINT NIM_DELETE = 2;

inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

struct NOTIFYICONDATA {
  std::uint32_t cbSize = 0;
  HWND hWnd = nullptr;  // the window that receives the callback message; with uID, the key
  UINT uID = 0;
  UINT uFlags = 0;  // which of the next three fields count: NIF_MESSAGE, NIF_ICON, NIF_TIP
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[NotifyIconTipSize] = {};  // zero-terminated, UTF-8
};

// The record's size in this first form, the one the program fills in; on Windows the system's
// NOTIFYICONDATA_V1_SIZE, for the same form.
inline constexpr std::uint32_t NOTIFYICONDATA_V1_SIZE = 88;

// NIM_ADD creates and shows the icon (false if one with the same window and identifier exists);
// NIM_DELETE removes it (false if there is none). An icon also goes when its window is destroyed.
// Where the desktop has no notification area yet, NIM_ADD still succeeds: the icon waits, and
// shows when one appears (an X11 tray, or a StatusNotifierItem host on the session bus), within
// about a quarter of a second; an X11 tray that appears alone is taken after a second without a
// host, so that where both come together the icon is a StatusNotifierItem. Nothing else changes
// then; the window stays as it is. Whatever came first, the icon is of the kind Qt made, and a
// StatusNotifierItem always has its menu (Shell_NotifyIconMenu) and its activations.
bool Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data);
#endif

// Hands the icon's menu to hosts that draw it themselves (StatusNotifierItem). There the menu is
// exported, and its OnPopup runs whenever the host is about to show it, as TPopupMenu::Popup would
// run it; an EAbort from OnPopup is discarded, since the host shows the menu all the same.
// Elsewhere nothing happens: the program opens the menu itself on WM_RBUTTONDOWN. An icon that
// waits for its notification area keeps the menu and exports it if that area draws menus.
// Returns whether the menu was exported now.
bool Shell_NotifyIconMenu(const NOTIFYICONDATA& data, TPopupMenu* menu);

// Windows has one, the taskbar's (Shell); X11 desktops have either kind, or none yet.
enum class NotificationArea { None, XEmbed, StatusNotifier, Shell };

// What this desktop offers now.
NotificationArea CurrentNotificationArea();
