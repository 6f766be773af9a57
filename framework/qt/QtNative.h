// The Qt side of the framework's objects, for the rest of this backend and for the tests that
// look at the real widgets. Nothing above platform/ includes this.
#pragma once

#include "Application.h"
#include "Forms.h"
#include "Menus.h"
#include "NotifyIcon.h"
#include "Timer.h"

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QTreeView;
class QWidget;

// Texts cross the seam as UTF-8.
inline QString ToQt(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }

// The widget behind a window handle, and the handle of a form's window.
QWidget* NativeWidget(HWND window);
TForm* FormOf(HWND window);

QMainWindow* NativeWindow(const TForm& form);
QMenuBar* NativeMenuBar(const TMainMenu& menu);
QMenu* NativeMenu(const TPopupMenu& menu);
QAction* NativeAction(const TMenuItem& item);
QTreeView* NativeView(const TListView& view);
QWidget* NativeStatusBar(const TStatusBar& bar);
QLabel* NativePanel(const TStatusBar& bar, int index);
QLabel* NativePanel(const TPanel& panel);

QIcon NativeIcon(HICON icon);

// Makes CurrentNotificationArea() answer the given kind from now on (nullopt: ask the desktop
// again). For tests on a platform without any notification area.
void OverrideNotificationArea(std::optional<NotificationArea> area);
// The Qt icon behind a record's window and identifier, or null.
QSystemTrayIcon* FindNotifyIcon(HWND window, UINT id);

class QLocale;
// The regional settings of a locale, from its short date and short time patterns, its month
// names, digits and AM/PM texts; the defaults stand where the locale gives nothing.
RegionalSettings RegionalSettingsFrom(const QLocale& locale);

// The procedure now in place for a window: FrameworkWndProc until one is set.
WNDPROC CurrentWindowProcedure(HWND window);
// True while the window is minimised; false for a window whose minimise was refused, even while
// it is hidden and still carries the flag.
bool IsMinimised(HWND window);
