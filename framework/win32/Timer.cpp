// Timers over SetTimer, each with its own identifier, ticking through the message loop.
#include "Timer.h"

#include "Application.h"
#include "Exceptions.h"

#include <windows.h>

#include <map>

struct TTimer::Native {
  UINT_PTR id = 0;
};

namespace {

// Maps each id that SetTimer handed out to its timer, so Tick can find the object; an entry lives
// from Restart until Stop.
std::map<UINT_PTR, TTimer*>& RunningTimers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}

void CALLBACK Tick(HWND /*window*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
  const auto found = RunningTimers().find(id);
  // An id no longer here, from a tick already queued before Stop, is ignored.
  if (found == RunningTimers().end()) return;
  TTimer* timer = found->second;
  try {
    timer->OnTimer(timer);
  } catch (const std::exception& error) {  // never through the system's frames
    if (Application != nullptr) Application->ShowException(error);
  }
}

void Stop(TTimer::Native& native) {
  // An id of 0 means not running, so a second Stop does nothing.
  if (native.id == 0) return;
  ::KillTimer(nullptr, native.id);
  RunningTimers().erase(native.id);
  native.id = 0;
}

}  // namespace

TTimer::TTimer() : native_(std::make_unique<Native>()) {}
TTimer::~TTimer() { Stop(*native_); }

void TTimer::Restart() {
  Stop(*native_);
  // Stopping first means that a disabled timer, a non-positive interval or no handler leaves
  // nothing ticking.
  if (!enabled_ || interval_ <= 0 || !OnTimer) return;
  // With no window, SetTimer picks a fresh id itself; 0 means it failed.
  native_->id = ::SetTimer(nullptr, 0, static_cast<UINT>(interval_), Tick);
  if (native_->id == 0) {
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
  RunningTimers()[native_->id] = this;
}
