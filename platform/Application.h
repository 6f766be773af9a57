// The application object: the title, the main window's start-up switch, termination, and the
// default error display for every exception that leaves an event handler. While it lives,
// SIGTERM, SIGINT and SIGHUP close the main window from the event loop, as "Exit" does.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <memory>

class QWidget;

class TApplication : public QApplication {
  Q_OBJECT
public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Derived from the executable's path at construction (see DeriveTitle).
  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }

  // When on (the default), Run() shows the main window as the loop starts.
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool show) { showMainForm_ = show; }

  // The main window: closing it, by any path, terminates the application.
  QWidget* MainForm() const { return mainForm_; }
  void SetMainForm(QWidget* form) { mainForm_ = form; }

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

  // Every event goes through here, so that an exception leaving a handler reaches the display
  // instead of ending the loop.
  bool notify(QObject* receiver, QEvent* event) override;

  // The title of an executable path: the file name after the last '/', cut before its first
  // '.', every character after the first in lower case. "/opt/MyApp.Test.bin" gives "Myapp".
  static QString DeriveTitle(const QString& executablePath);

  // The message with "." appended when its last character comes after "." in code order.
  static QString WithFullStop(const QString& message);

private:
  class TerminationSignals;

  QString title_;
  bool showMainForm_ = true;
  bool terminated_ = false;
  QWidget* mainForm_ = nullptr;
  std::unique_ptr<TerminationSignals> terminationSignals_;
};

// The one application object, from its construction to its destruction.
extern TApplication* Application;
