// A timer component: an interval, an on/off switch and one tick handler.
#pragma once

#include "NotifyEvent.h"

#include <memory>

class TTimer : public TObject {
public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  // Raises EOutOfResources "Not enough timers available" when the system refuses a timer;
  // the timer stays disabled then.
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

  TNotifyEvent OnTimer;

  struct Native;

private:
  void Restart();

  std::unique_ptr<Native> native_;
  int interval_ = 1000;
  bool enabled_ = false;
};
