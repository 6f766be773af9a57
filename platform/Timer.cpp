#include "Timer.h"

#include "Exceptions.h"

TTimer::TTimer(QObject* owner) : QObject(owner) {
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(this); });
}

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

void TTimer::Restart() {
  timer_.stop();
  if (!enabled_ || interval_ <= 0 || !OnTimer) return;
  timer_.start(interval_);
  // A refused timer gets no id (0), although QTimer may still call itself active.
  if (timer_.timerId() <= 0) {  // no event dispatcher, or no timer id left
    timer_.stop();
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}
