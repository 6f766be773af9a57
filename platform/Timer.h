// A timer component over QTimer: an interval, an on/off switch and one tick handler.
#pragma once

#include "NotifyEvent.h"

#include <QTimer>

class TTimer : public QObject {
  Q_OBJECT
public:
  explicit TTimer(QObject* owner);

  bool Enabled() const { return enabled_; }
  // Raises EOutOfResources "Not enough timers available" when the system refuses a timer;
  // the timer stays disabled then.
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

  TNotifyEvent OnTimer;

private:
  void Restart();

  QTimer timer_;
  int interval_ = 1000;
  bool enabled_ = false;
};
