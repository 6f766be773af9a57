// What the window tests under Windows share, as GuiTestSupport.h is the Qt backend's: the
// application object (TestApplication.h, made before the first test) and a private working folder
// (ScopedWorkDir.h), written once for both backends; a message pump with a bound; watches that act
// inside the system's modal loops (one closes each message box and notes its texts, one closes
// each pop-up menu and notes where it was); and the texts the real controls show, read back
// through their own messages.
#pragma once

#include "Forms.h"
#include "ScopedWorkDir.h"
#include "TestApplication.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gui_testing {

// Dispatches this thread's messages for about `ms` milliseconds.
void PumpMessages(int ms);

// The form as TForm1 stores it.
const FormDescription& ProgramFormDescription();

// A message box of this process, as the watcher found it.
struct SeenMessageBox {
  std::string title;
  std::string text;
  bool errorIcon = false;
};

// While it lives, every message box that this process opens is noted and closed with its OK
// button, from a thread that looks for one every 20 ms.
class MessageBoxWatcher {
public:
  MessageBoxWatcher();
  ~MessageBoxWatcher();
  std::vector<SeenMessageBox> Seen() const;

private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// While it lives, a pop-up menu that opens on this thread is noted and closed again from inside
// its loop: where it showed, and the state of each item as it showed.
class MenuWatch {
public:
  MenuWatch();
  ~MenuWatch();
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;
  int opened = 0;
  RECT where{};
  std::vector<UINT> states;  // GetMenuState of each item, by position

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  UINT_PTR timer_ = 0;
};

// The text of one cell of a report-style list view as the control gives it (LVM_GETITEMTEXTW),
// UTF-8; and every row's cells.
std::string ShownCell(HWND view, int row, int column);
std::vector<std::vector<std::string>> ShownRows(HWND view, int columns);
// The text of one part of a status bar as the control gives it (SB_GETTEXTW), UTF-8.
std::string ShownStatusText(HWND bar, int part);

}  // namespace gui_testing
