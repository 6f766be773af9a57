/*
 * Gives the Windows main-window suites their fixtures. It keeps one TApplication for the whole
 * process and a private working folder per ScopedWorkDir. A background thread records and clicks
 * OK on this process's message boxes. FormInFolder combines these: it creates the folder, then the
 * box catcher, then the form. Free functions read back the text that list views and status bars
 * report through their own messages.
 */
#include "AppFixture.h"

#include "Application.h"
#include "Win32Native.h"
#include "Win32Text.h"

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

namespace app_testing {

// argc and argv are static so they live as long as the application object built from them.
TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "windows_app_tests";
  static char* argv[] = {name, nullptr};
  static TApplication application(argc, argv);
  return application;
}

namespace {

std::filesystem::path CurrentDirectory() {
  wchar_t path[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, path);
  return path;
}

std::string WindowText(HWND window) {
  // The extra character holds the terminating null; GetWindowTextW counts it in the buffer size it
  // is given.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return Utf8(text.c_str());
}

}  // namespace

ScopedWorkDir::ScopedWorkDir() : previous_(CurrentDirectory()) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // The process id and the serial keep names apart, for example "vesperon-test-4242-0" and then
  // "-1" in the same process.
  static std::atomic<int> serial{0};
  const std::filesystem::path folder =
      std::filesystem::path(temp) / ("vesperon-test-" + std::to_string(::GetCurrentProcessId()) +
                                     "-" + std::to_string(serial++));
  std::filesystem::create_directories(folder);
  ::SetCurrentDirectoryW(folder.c_str());
  // path_ is read back from the system, not taken from folder, so Path() matches the spelling the
  // system reports.
  path_ = CurrentDirectory();
}

ScopedWorkDir::~ScopedWorkDir() {
  ::SetCurrentDirectoryW(previous_.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScopedWorkDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
}

struct MessageBoxCatcher::State {
  std::mutex mutex;
  std::vector<SeenMessageBox> seen;
  std::atomic<bool> stop{false};
};

MessageBoxCatcher::MessageBoxCatcher() : state_(std::make_shared<State>()) {
  // The thread holds its own shared_ptr to State, so the state it uses does not depend on this
  // object's address.
  thread_ = std::thread([state = state_] {
    const DWORD process = ::GetCurrentProcessId();
    while (!state->stop) {
      // A message box is a dialog of the system's dialog class, "#32770".
      HWND box = nullptr;
      while ((box = ::FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(box, &owner);
        // Windows of other processes and hidden dialogs are skipped.
        if (owner != process || !::IsWindowVisible(box)) continue;
        // The box's text is its static control 0xFFFF.
        SeenMessageBox seen{WindowText(box), WindowText(::GetDlgItem(box, 0xFFFF))};
        {
          std::lock_guard lock(state->mutex);
          state->seen.push_back(std::move(seen));
        }
        ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
        // At most one box is handled per pass; the scan starts again after the 20 ms pause.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

MessageBoxCatcher::~MessageBoxCatcher() {
  // The thread sees stop within one 20 ms sleep, so join waits for at most about one pass.
  state_->stop = true;
  thread_.join();
}

std::vector<SeenMessageBox> MessageBoxCatcher::Seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

FormInFolder::FormInFolder(std::optional<std::string> listFile) {
  TestApplication();
  // The list file is in place before TForm1 is built.
  if (listFile) dir_.Write(kServerListFileName, *listFile);
  form_ = std::make_unique<TForm1>();
}

FormInFolder::FormInFolder(void (*makeList)(const std::filesystem::path& list)) {
  TestApplication();
  makeList(dir_.Path() / kServerListFileName);
  form_ = std::make_unique<TForm1>();
}

// The form goes first, while boxes_ still closes any box it raises and dir_ is still the current
// directory.
FormInFolder::~FormInFolder() { form_.reset(); }

void FormInFolder::WriteList(const std::string& bytes) const {
  dir_.Write(kServerListFileName, bytes);
  form_->LoadServerList();
}

std::vector<std::vector<std::string>> ShownRows(HWND view, int columns) {
  std::vector<std::vector<std::string>> rows;
  const auto count = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < columns; ++column) {
      // Cell text longer than 1023 characters comes back truncated to this buffer.
      wchar_t text[1024] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 1024;
      ::SendMessageW(view, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
      cells.push_back(Utf8(text));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string ShownStatusText(HWND bar, int part) {
  // Only the low word of the reply is the length; the high word carries the part's drawing type.
  const auto length =
      LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(part),
                 reinterpret_cast<LPARAM>(text.data()));
  return Utf8(text.c_str());
}

}  // namespace app_testing
