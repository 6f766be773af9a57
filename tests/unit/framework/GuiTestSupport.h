// What the GUI tests on the Qt backend share: the one application object and a private working
// folder (both written once for every backend: TestApplication.h, ScopedWorkDir.h), message boxes
// found and closed while they are open, and bounded waits that keep the event loop turning.
#pragma once

#include "Application.h"
#include "Forms.h"
#include "ScopedWorkDir.h"
#include "TestApplication.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui_testing {

struct SeenMessageBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;  // the texts of its buttons
  bool applicationModal = false;
};

// While it lives, every message box that opens is recorded and closed with its first button,
// from a zero-delay timer that runs inside the box's own event loop.
class MessageBoxWatcher {
public:
  MessageBoxWatcher();
  ~MessageBoxWatcher();
  const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
  void Poll();
  QTimer timer_;
  std::vector<SeenMessageBox> seen_;
};

// Turns the event loop until done() is true or the limit has passed; returns done(). The limit
// is generous, since a wait that holds ends as soon as it does: on a loaded machine the first
// message box of a process has taken more than 5 s to show.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Handles the events that are due now, without waiting.
void ProcessPendingEvents();

// Counts the close events that reach the form's window from now on.
std::shared_ptr<int> CountCloses(const TForm& form);

// The smallest form there is: a window with nothing in it, closes counted.
class BareForm : public TForm {
public:
  BareForm();
  int Closes() const { return *closes_; }

private:
  std::shared_ptr<int> closes_;
};

}  // namespace gui_testing
