// The tray unit's cases that both backends run, and what an installed icon's record holds on
// both: TaskToolsTest.cpp runs them on the Qt backend, tests/windows/tray/TrayWindowsTest.cpp on
// Win32. What a backend does alone (the notification areas of Linux desktops, a minimise that is
// a request on Windows) stays in its own suite.
#pragma once

#include "NotifyIcon.h"
#include "WindowProcedure.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tray_test {

// The unit's errors for a second add and a second remove.
inline constexpr char kAlreadyExists[] = "Task icon already exists !";
inline constexpr char kAlreadyDestroyed[] = "Task icon already destroyed !";

// What InstallTaskIcon puts in the record besides its size and the icon, which each backend
// checks its own way; the title is "Vesperon".
inline void ExpectInstalledRecord(const NOTIFYICONDATA& record, HWND window) {
  EXPECT_EQ(record.hWnd, window);
  EXPECT_EQ(record.uID, 1u);
  static_assert((NIF_MESSAGE | NIF_ICON | NIF_TIP) == 7);
  EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(record.uCallbackMessage, 1124u);
  EXPECT_STREQ(record.szTip, "Vesperon");
}

// The tip is the application's title cut to 63 characters.
struct TipCase {
  int titleLength;
  int tipLength;
};

inline std::ostream& operator<<(std::ostream& os, const TipCase& c) { return os << c.titleLength; }

inline constexpr TipCase kTipCases[] = {{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {200, 63}};

// A title of n letters: a, b, ..., z, a, ...
inline std::string TitleOfLength(int n) {
  std::string title;
  for (int i = 0; i < n; ++i) title += static_cast<char>('a' + i % 26);
  return title;
}

// The icon's callback message with each mouse event: only a right press (the menu, at the
// cursor) and a double click (the window) act, and every one is passed on.
struct MessageCase {
  const char* name;
  LPARAM mouse;
  bool opensMenu;
  bool showsWindow;
};

inline std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }

inline const MessageCase kIconMessageCases[] = {
    {"RightPress", WM_RBUTTONDOWN, true, false},  {"DoubleClick", WM_LBUTTONDBLCLK, false, true},
    {"LeftPress", WM_LBUTTONDOWN, false, false},  {"LeftRelease", WM_LBUTTONUP, false, false},
    {"RightRelease", WM_RBUTTONUP, false, false}, {"Move", WM_MOUSEMOVE, false, false},
};

inline std::string CaseName(const testing::TestParamInfo<MessageCase>& info) {
  return info.param.name;
}

}  // namespace tray_test
