// The main window: the server list, the status bar with the countdown and the outcome of the
// last run, the "Synchronizing..." panel, the menu bar, the icon's menu, and the components the
// window owns (the SNTP client and the one-second timer). The servers are the form's own data;
// the list view shows them.
#pragma once

#include "Forms.h"
#include "IdSNTP.h"
#include "Menus.h"
#include "NotifyEvent.h"
#include "ServerList.h"
#include "Timer.h"
#include "WindowProcedure.h"

#include <memory>
#include <vector>

class TForm1 : public TForm {
public:
  // Builds the window from its stored description, then runs FormCreate; an exception from
  // FormCreate goes to the default error display and construction goes on.
  TForm1();
  // Hides the window and runs FormDestroy before any component goes.
  ~TForm1() override;

  // The window as stored: position, size, captions, font, columns, panels, menus.
  static const FormDescription& StoredDescription();

  // ---- Components, owned by the window -------------------------------------------------------
  std::unique_ptr<TIdSNTP> IdSNTP1;
  TListView* lv_serv = nullptr;
  std::unique_ptr<TTimer> Timer1;
  TPopupMenu* pop_task = nullptr;
  TMenuItem* Open1 = nullptr;
  TMenuItem* Synchronize1 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* Exit1 = nullptr;
  TStatusBar* stb_main = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Synchronizeit1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* Exit2 = nullptr;
  TMenuItem* Synchronizeit2 = nullptr;
  TPanel* pan_prg = nullptr;

  // ---- Handlers ---------------------------------------------------------------------------------
  void FormCreate(TObject* Sender);
  // One synchronization run over the server rows; exceptions pass on to the caller.
  void Button1Click(TObject* Sender);
  // The one-second tick: counts down, and on the tick after 0 restarts and runs.
  void Timer1Timer(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void Exit2Click(TObject* Sender);
  void Synchronizeit2Click(TObject* Sender);

  // Reads ntpservlist.ini in the current directory into the server rows, which lv_serv shows;
  // raises EFOpenError.
  void LoadServerList();

  // For observers (tests, the status bar): the ticks left before the next automatic run.
  int CountdownRemaining() const { return RemainingSeconds; }
  const ServerList& Servers() const { return servers_; }
  const RegionalSettings& RegionalText() const { return regional_; }

private:
  void RestartCountdown();
  // A minimise never minimises this window: the notification-area icon hides it instead.
  void WMSysCommand(TMessage& Message) override;
  void RegionalSettingsChanged() override;
  void BindComponents();

  int RemainingSeconds = 0;
  ServerList servers_;  // the list file's rows, as bytes
  RegionalSettings regional_;
};

// The one main window, from its creation at start until the end of the program.
extern TForm1* Form1;
