// The timer's switch and interval, the same on every platform: each backend's Restart() starts
// the system's timer for the state they leave.
#include "Timer.h"

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}
