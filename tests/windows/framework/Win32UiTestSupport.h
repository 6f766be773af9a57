// What the window tests under Windows share: the application object (one per test program), a
// message pump with a bound, and watches that act inside the system's modal loops: one closes
// each message box and notes its texts, one closes each pop-up menu and notes where it was.
#pragma once

#include "Forms.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win32ui_test {

// Dispatches this thread's messages for about `ms` milliseconds.
void PumpMessages(int ms);

// The form as TForm1 stores it.
const FormDescription& ProgramFormDescription();

// A message box of this process, as the watch found it.
struct SeenBox {
  std::string caption;
  std::string text;
  bool errorIcon = false;
};

// While it lives, every message box of this process is noted and closed with its OK button.
class BoxWatch {
public:
  BoxWatch();
  ~BoxWatch();
  std::vector<SeenBox> Seen();

private:
  void Watch();
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

// While it lives, a pop-up menu that opens on this thread is noted and closed again from inside
// its loop: where it showed, and the state of each item as it showed.
class MenuWatch {
public:
  MenuWatch();
  ~MenuWatch();
  int opened = 0;
  RECT where{};
  std::vector<UINT> states;  // GetMenuState of each item, by position

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  UINT_PTR timer_ = 0;
};

}  // namespace win32ui_test
