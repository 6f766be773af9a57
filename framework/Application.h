// The application object: the title, the icon, the main window's start-up switch, termination,
// and the default error display for every exception that leaves an event handler. While it
// lives, SIGTERM, SIGINT and SIGHUP close the main window from the event loop, as "Exit" does.
#pragma once

#include "ApplicationTitle.h"
#include "NotifyIcon.h"

#include <exception>
#include <memory>
#include <string>

class TForm;

class TApplication {
public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Derived from the executable's path at construction (see DeriveTitle).
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  void SetVersion(const std::string& version);
  // The program's own icon, from its resources by name; every window shows it.
  void SetIcon(const std::string& resourceName);
  HICON Icon() const;

  // When on (the default), Run() shows the main window as the loop starts.
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool show) { showMainForm_ = show; }

  // The main window: closing it, by any path, terminates the application.
  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }

  // Runs the event loop until Terminate(); returns the exit code.
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Makes the application's last active visible, enabled window the foreground window.
  void BringToFront();

  // The default error display: EAbort is silent; anything else shows its message (with a full
  // stop added where the message needs one) in a critical message box with one OK button and the
  // title as caption, then returns.
  void ShowException(const std::exception& error);

  // See ApplicationTitle.h.
  static std::string DeriveTitle(const std::string& path) { return DeriveApplicationTitle(path); }
  static std::string WithFullStop(const std::string& message) { return ::WithFullStop(message); }

  struct Native;
  Native& native() const { return *native_; }

private:
  std::string title_;
  bool showMainForm_ = true;
  bool terminated_ = false;
  TForm* mainForm_ = nullptr;
  std::unique_ptr<Native> native_;
};

// The one application object, from its construction to its destruction.
extern TApplication* Application;
