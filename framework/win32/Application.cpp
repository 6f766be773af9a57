// The application object over the system's message loop.
#include "Application.h"

#include "Exceptions.h"
#include "Forms.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <vector>

TApplication* Application = nullptr;

namespace {

std::string ExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {  // a long path is cut to the buffer's size: try again with a larger one
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size() || path.size() >= 32768) return win32::Utf8(path.data());
    path.resize(path.size() * 2);
  }
}

}  // namespace

HICON ProgramIcon() {
  static const HICON icon = static_cast<HICON>(::LoadImageA(
      ::GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  return icon;
}

struct TApplication::Native {
  HICON icon = nullptr;
};

TApplication::TApplication(int& /*argc*/, char** /*argv*/) : native_(std::make_unique<Native>()) {
  Application = this;
  title_ = DeriveTitle(ExecutablePath());
  native_->icon = ProgramIcon();
}

TApplication::~TApplication() {
  if (Application == this) Application = nullptr;
}

// The version is the executable's own resource here (its VERSIONINFO).
void TApplication::SetVersion(const std::string& /*version*/) {}

// Another icon of the program's resources, by name; without one of that name, the program's
// MAINICON stays.
void TApplication::SetIcon(const std::string& resourceName) {
  const auto icon =
      static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), resourceName.c_str(), IMAGE_ICON,
                                      0, 0, LR_DEFAULTSIZE | LR_SHARED));
  if (icon != nullptr) native_->icon = icon;
}

HICON TApplication::Icon() const { return native_->icon; }

int TApplication::Run() {
  if (showMainForm_ && mainForm_ != nullptr) mainForm_->Show();
  MSG message;
  while (!terminated_ && ::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}

void TApplication::Terminate() {
  terminated_ = true;
  ::PostQuitMessage(0);
}

void TApplication::BringToFront() {
  if (mainForm_ == nullptr) return;
  HWND window = ::GetLastActivePopup(mainForm_->Handle());
  if (window == nullptr || !::IsWindowVisible(window) || !::IsWindowEnabled(window)) return;
  ::SetForegroundWindow(window);
}

void TApplication::ShowException(const std::exception& error) {
  ::ReleaseCapture();
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  // The wide call: the message and the title are UTF-8, which the ANSI code page may not hold.
  ::MessageBoxW(::GetActiveWindow(), win32::Utf16(WithFullStop(error.what())).c_str(),
                win32::Utf16(title_).c_str(), MB_OK | MB_ICONERROR);
}
