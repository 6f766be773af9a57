/*
 * Win32 support for the window tests: one application made before the first test and dropped after
 * the last, a bounded message pump, a thread that notes this process's message boxes and closes
 * each by posting OK, and a timer that notes and closes each pop-up menu from inside its loop.
 */
#include "Win32UiTestSupport.h"

#include "Application.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace win32ui_test {

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Static, so the arguments stay valid for the application's whole life, not only during SetUp.
    static int argc = 1;
    static char name[] = "vesperon.exe";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<TApplication>(argc, argv);
  }
  void TearDown() override { application_.reset(); }

private:
  std::unique_ptr<TApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Tick has no context of its own and finds the live watch here.
MenuWatch* activeMenuWatch = nullptr;

// Texts beyond 511 bytes come back cut short.
std::string WindowText(HWND window) {
  char text[512] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace

void PumpMessages(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG message;
  while (std::chrono::steady_clock::now() < end) {
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    ::Sleep(5);
  }
}

const FormDescription& ProgramFormDescription() { return TForm1::StoredDescription(); }

// thread_ is declared after stop_, mutex_ and seen_, so they are built before Watch starts reading
// them.
BoxWatch::BoxWatch() : thread_([this] { Watch(); }) {}

BoxWatch::~BoxWatch() {
  stop_ = true;
  thread_.join();
}

// A copy taken under the lock that the watch thread appends under.
std::vector<SeenBox> BoxWatch::Seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

// A message box is a dialog of the system's class, with a static text and an OK button.
void BoxWatch::Watch() {
  const DWORD process = ::GetCurrentProcessId();
  while (!stop_) {
    ::Sleep(20);
    HWND box = nullptr;
    // Each search starts after the previous handle; a posted OK does not wait for the box to
    // close.
    while ((box = ::FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(box, &owner);
      // Dialogs of other processes, and hidden ones, are passed over.
      if (owner != process || !::IsWindowVisible(box)) continue;
      SeenBox seen;
      seen.caption = WindowText(box);
      seen.text = WindowText(::GetDlgItem(box, 0xFFFF));  // the box's message text
      // The icon control: 20 on Windows, 1088 under wine.
      seen.errorIcon = ::GetDlgItem(box, 20) != nullptr || ::GetDlgItem(box, 1088) != nullptr;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      ::Sleep(100);  // time for the box to go before it is looked for again
    }
  }
}

MenuWatch::MenuWatch() {
  activeMenuWatch = this;
  timer_ = ::SetTimer(nullptr, 0, 50, Tick);
}

MenuWatch::~MenuWatch() {
  ::KillTimer(nullptr, timer_);
  activeMenuWatch = nullptr;
}

void CALLBACK MenuWatch::Tick(HWND, UINT, UINT_PTR, DWORD) {
  MenuWatch* watch = activeMenuWatch;
  HWND menu = ::FindWindowA("#32768", nullptr);  // the system's pop-up menu window
  if (watch == nullptr || menu == nullptr || !::IsWindowVisible(menu)) return;
  ++watch->opened;
  ::GetWindowRect(menu, &watch->where);
  const auto handle = reinterpret_cast<HMENU>(::SendMessageA(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
  watch->states.clear();
  for (int i = 0; handle != nullptr && i < ::GetMenuItemCount(handle); ++i)
    watch->states.push_back(::GetMenuState(handle, static_cast<UINT>(i), MF_BYPOSITION));
  ::EndMenu();
}

}  // namespace win32ui_test
