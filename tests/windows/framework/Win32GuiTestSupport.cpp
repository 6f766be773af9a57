/*
 * Backs the shared window-test header on Win32: a bounded message pump, a thread that notes and
 * closes this process's message boxes, a timer that notes and closes pop-up menus from inside
 * their modal loop, and readers that ask list views and status bars through their own messages.
 * The box watcher's thread and its owner share one State behind a mutex, while the menu timer
 * finds its watch through a file-level pointer.
 */
#include "Win32GuiTestSupport.h"

#include "Unit1.h"
#include "WindowsSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace gui_testing {

void PrepareTestToolkit() {}

namespace {

// Registering with gtest makes the environment's SetUp run before the first test; the constant
// exists only so that registration happens during static initialization.
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationFirst);

// A timer procedure without a window gets no context, so Tick reads the latest constructed watch
// from here.
MenuWatch* activeMenuWatch = nullptr;

std::string WindowText(HWND window) {
  // One more than the length, for the terminator GetWindowTextW writes; the conversion from c_str
  // stops at it.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return win32::Utf8(text.c_str());
}

}  // namespace

// Drains every queued message, then sleeps 5 ms, until the deadline; with ms of zero or less
// nothing is dispatched.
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

struct MessageBoxWatcher::State {
  mutable std::mutex mutex;
  std::vector<SeenMessageBox> seen;
  std::atomic<bool> stop{false};
};

// A message box is a dialog of the system's dialog class, "#32770", with its text in the static
// control 0xFFFF and an OK button; pressing it (a command the box handles in its own loop) hides
// the box before the press returns.
MessageBoxWatcher::MessageBoxWatcher() : state_(std::make_shared<State>()) {
  // The thread holds its own reference to the state, not to this object.
  thread_ = std::thread([state = state_] {
    const DWORD process = ::GetCurrentProcessId();
    while (!state->stop) {
      HWND box = nullptr;
      // Walks the top-level dialogs one after another, each search starting after the previous
      // handle.
      while ((box = ::FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(box, &owner);
        if (owner != process || !::IsWindowVisible(box)) continue;
        SeenMessageBox seen{WindowText(box), WindowText(::GetDlgItem(box, 0xFFFF))};
        // The icon control: 20 on Windows, 1088 under wine.
        seen.errorIcon = ::GetDlgItem(box, 20) != nullptr || ::GetDlgItem(box, 1088) != nullptr;
        {
          std::lock_guard lock(state->mutex);
          state->seen.push_back(std::move(seen));
        }
        ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
        // After closing one box, the walk starts again from the first dialog on the next pass, 20
        // ms later.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

MessageBoxWatcher::~MessageBoxWatcher() {
  // The thread sees the flag within one pass, so join waits about 20 ms plus the time a box takes
  // to close.
  state_->stop = true;
  thread_.join();
}

// A copy taken under the lock, so a test can read while the thread still appends.
std::vector<SeenMessageBox> MessageBoxWatcher::Seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

MenuWatch::MenuWatch() {
  activeMenuWatch = this;
  // Its Tick runs whenever a loop on this thread dispatches the timer message, the menu's own
  // modal loop included.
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

std::string ShownCell(HWND view, int row, int column) {
  wchar_t text[1024] = {};
  LVITEMW item{};
  // Sub-item 0 is the item's own text; a cell longer than the 1024-character buffer comes back cut
  // short.
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 1024;
  ::SendMessageW(view, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return win32::Utf8(text);
}

std::vector<std::vector<std::string>> ShownRows(HWND view, int columns) {
  std::vector<std::vector<std::string>> rows;
  const auto count = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < columns; ++column) cells.push_back(ShownCell(view, row, column));
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string ShownStatusText(HWND bar, int part) {
  // The low word carries the length; one more character leaves room for the terminator.
  const auto length = LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(part),
                 reinterpret_cast<LPARAM>(text.data()));
  return win32::Utf8(text.c_str());
}

}  // namespace gui_testing
