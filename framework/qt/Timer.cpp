#include "Timer.h"

#include "Exceptions.h"

#include <QTimer>

struct TTimer::Native {
  QTimer timer;
};

TTimer::TTimer() : native_(std::make_unique<Native>()) {
  QObject::connect(&native_->timer, &QTimer::timeout, [this] { OnTimer(this); });
}

TTimer::~TTimer() = default;

void TTimer::Restart() {
  QTimer& timer = native_->timer;
  timer.stop();
  if (!enabled_ || interval_ <= 0 || !OnTimer) return;
  timer.start(interval_);
  // A refused timer gets no id (0), although QTimer may still call itself active.
  if (timer.timerId() <= 0) {  // no event dispatcher, or no timer id left
    timer.stop();
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}
