// What the tray tests on the Qt backend share: the application object (one per test program,
// made before the first test), a small main window with the four-item icon menu, a window
// procedure that records what reaches it (RecordingWindow.h, both backends'), a watch for message
// boxes, and a fixture that leaves the unit uninstalled.
#pragma once

#include "Forms.h"
#include "Menus.h"
#include "NotifyIcon.h"
#include "QtNative.h"
#include "RecordingWindow.h"
#include "WindowProcedure.h"

#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace tray_test {

// A main window like the program's: an icon menu "Open", "Synchronize !", a separator, "Exit".
// With handlesSysCommand it refuses a minimise in its own handler, as the program's window does.
class TestForm : public SysCommandForm {
public:
  explicit TestForm(bool handlesSysCommand = true);

  // The real window, as the tests look at it.
  QMainWindow* window() const { return NativeWindow(*this); }
  bool isVisible() const { return window()->isVisible(); }
  void show() const { window()->show(); }
  void hide() const { window()->hide(); }
  Qt::WindowStates windowState() const { return window()->windowState(); }
  void setWindowState(Qt::WindowStates state) const { window()->setWindowState(state); }
  QIcon windowIcon() const { return window()->windowIcon(); }
  int Closes() const { return *closes_; }

  QMenu* menu = nullptr;
  TPopupMenu* pop_task = nullptr;

private:
  std::shared_ptr<int> closes_;
};

// Counts message boxes (any modal widget) opened while it exists, and closes each at once.
class ModalWatch {
public:
  ModalWatch();
  int seen = 0;

private:
  QTimer timer_;
};

class TrayTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the unit on form as the program does: InstallTaskIcon(form, pop_task, 0, 3).
  void Install();
  QSystemTrayIcon* Icon() const;
  // What the user's action on the icon becomes, delivered as Qt delivers it.
  void Activate(int reason) const;

  std::unique_ptr<TestForm> form;
};

}  // namespace tray_test
