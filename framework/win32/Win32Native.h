// The Win32 side of the framework's objects: the real windows and menus behind them, shared by
// the backend's sources and looked at by its tests.
#pragma once

#include "FormComponents.h"
#include "Forms.h"
#include "Menus.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct TMenuItem::Native {
  std::string name;
  std::string caption;     // as stored; the menu shows it with its accelerator
  HMENU parent = nullptr;  // the menu that holds the item, at `position`
  UINT position = 0;
  UINT command = 0;      // what WM_COMMAND names a plain item by; 0 for the others
  HMENU menu = nullptr;  // a drop-down's own menu
};

struct TMainMenu::Native {
  HMENU bar = nullptr;  // the window's menu bar; null without drop-downs
};

struct TPopupMenu::Native {
  HMENU menu = nullptr;
  HWND owner = nullptr;  // the form's window, which receives the chosen item's WM_COMMAND
};

struct TListView::Native {
  ListViewDescription description;
  HWND view = nullptr;
  int rows = 0;
  TListView::CellText text;
};

struct TStatusBar::Native {
  StatusBarDescription description;
  HWND bar = nullptr;
};

struct TPanel::Native {
  PanelDescription description;
  HWND panel = nullptr;
  HFONT font = nullptr;  // the form's
  bool visible = false;
};

struct TForm::Native {
  TForm* form = nullptr;
  FormDescription description;  // at the screen's DPI, as the window was made
  HWND window = nullptr;
  WNDPROC procedure = FrameworkWndProc;  // the head of the window's procedure chain
  HFONT font = nullptr;
  HICON icon = nullptr;
  FormComponents components;
};

// The window class of every form, and of the panels.
inline constexpr char kFormClassName[] = "VesperonForm";
inline constexpr wchar_t kPanelClassName[] = L"VesperonPanel";

// What the system calls for every message of a form's window: the window's procedure chain, with
// an exception that leaves it shown by the application's error display.
LRESULT CALLBACK FormWindowEntry(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// The form of one of the framework's windows; null for any other window.
TForm::Native* FormNativeOf(HWND window);

// Menus from their descriptions; every item is entered in `index` under its name.
std::unique_ptr<TMainMenu> BuildMainMenu(const std::vector<MenuItemDescription>& dropDowns,
                                         MenuItemIndex& index);
std::unique_ptr<TPopupMenu> BuildPopupMenu(const PopupMenuDescription& description, HWND owner,
                                           MenuItemIndex& index);
// The plain item that WM_COMMAND names; null for none.
TMenuItem* MenuItemOfCommand(UINT command);

// The DPI a form's description is stored at, and the screen's (its LOGPIXELSY; the stored one
// where the screen gives none).
inline constexpr int kStoredDpi = 96;
int ScreenDpi();
// The description at `dpi`: the client area, the controls' bounds, the list views' column
// widths and the status bars' panel widths scaled by dpi / 96; the form's corner as stored.
FormDescription ScaledDescription(FormDescription stored, int dpi);
// The form's font's height at `dpi` (negative: the character's height, as LOGFONT takes it).
int FontHeight(int points, int dpi);

// The user's regional settings, as the system keeps them.
RegionalSettings UserRegionalSettings();

// The program's icon: its MAINICON resource, the one a Windows program shows.
HICON ProgramIcon();

// For the backend's tests.
HWND NativeView(const TListView& view);
HWND NativeStatusBar(const TStatusBar& bar);
HWND NativePanel(const TPanel& panel);
HMENU NativeMenu(const TPopupMenu& menu);
HMENU NativeMenuBar(const TMainMenu& menu);
