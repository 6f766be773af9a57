// The main window: the server list, the status bar with the countdown and the outcome of the
// last run, the "Synchronizing..." panel, the menu bar, the icon's menu, and the components the
// window owns (the SNTP client and the one-second timer).
#pragma once

#include "Controls.h"
#include "IdSNTP.h"
#include "Menus.h"
#include "NotifyEvent.h"
#include "TimeText.h"
#include "Timer.h"
#include "WindowProcedure.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow, public TSysCommandHandler {
  Q_OBJECT
public:
  // Builds the window from its stored description, then runs FormCreate; an exception from
  // FormCreate goes to the default error display and construction goes on.
  explicit TForm1(QWidget* parent = nullptr);
  // Hides the window and runs FormDestroy before any component goes.
  ~TForm1() override;

  // ---- Components, owned by the window -------------------------------------------------------
  std::unique_ptr<TIdSNTP> IdSNTP1;
  TListView* lv_serv = nullptr;
  TTimer* Timer1 = nullptr;
  TPopupMenu* pop_task = nullptr;
  TMenuItem* Open1 = nullptr;
  TMenuItem* Synchronize1 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* Exit1 = nullptr;
  TStatusBar* stb_main = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  TMenuItem* Synchronizeit1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* Exit2 = nullptr;
  TMenuItem* Synchronizeit2 = nullptr;
  QLabel* pan_prg = nullptr;

  // ---- Handlers ---------------------------------------------------------------------------------
  void FormCreate(TObject* Sender);
  // One synchronization run over the rows of lv_serv; exceptions pass on to the caller.
  void Button1Click(TObject* Sender);
  // The one-second tick: counts down, and on the tick after 0 restarts and runs.
  void Timer1Timer(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void Exit2Click(TObject* Sender);
  void Synchronizeit2Click(TObject* Sender);

  // Fills lv_serv from ntpservlist.ini in the current directory; raises EFOpenError.
  void LoadServerList();

  // For observers (tests, the status bar): the ticks left before the next automatic run.
  int CountdownRemaining() const { return RemainingSeconds; }
  const RegionalSettings& Regional() const { return regional_; }

protected:
  // Rereads the regional settings when the locale changes.
  void changeEvent(QEvent* event) override;
  // Places the frame's outer corner at the stored position once the frame is known.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void RestartCountdown();
  // A minimise never minimises this window: the notification-area icon hides it instead.
  void WMSysCommand(TMessage& Message) override;
  void BindComponents();
  void ApplyStoredWindowSettings();

  std::unique_ptr<Ui::TForm1> ui_;
  int RemainingSeconds = 0;
  bool framePlaced_ = false;
  RegionalSettings regional_;
};

// The one main window, from its creation at start until the end of the program.
extern TForm1* Form1;
