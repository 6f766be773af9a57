/*
 * Drives the main window. The constructor binds the named components and wires their handlers;
 * FormCreate then installs the tray icon, starts an hour's countdown and loads the server list.
 * Each run, manual or from the timer, walks the rows in order. Before each query it asks
 * AuthenticatedRun for the accepted period, after a failure it asks whether to go on, and it
 * writes the outcome to the status bar. The one-second timer counts down and, after zero, restarts
 * the countdown before running.
 */
#include "Unit1.h"

#include "Application.h"
#include "AuthenticatedRun.h"
#include "Exceptions.h"
#include "TimeText.h"
#include "mirel_tasktools.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kCountdownTicks = 3600;
constexpr int kTickIntervalMs = 1000;
constexpr int kReceiveTimeoutMs = 10000;
constexpr std::uint16_t kStoredSntpPort = 123;

constexpr int kCountdownPanel = 0;
constexpr int kResultPanel = 1;

constexpr char kSuccessText[] = "New synchronized time is: ";
constexpr char kFailureText[] = "Error: synchronizing have been failed !";
constexpr char kCountdownText[] = "Rem. sec: ";

// Server list bytes are shown one character per byte (Latin-1); the facade speaks UTF-8.
std::string ShownText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // A byte of 0x80 or above becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

CivilDateTime CivilFrom(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// Shows the progress panel and paints the window at once, since the run that follows blocks
// the event loop; hides the panel again however the run ends.
class ProgressPanelShown {
public:
  ProgressPanelShown(TPanel* panel, TForm* form) : panel_(panel) {
    panel_->Show();
    // Repaint paints at once, since the blocking run would otherwise leave the panel unseen until
    // it ends.
    form->Repaint();
  }
  ~ProgressPanelShown() { panel_->Hide(); }
  ProgressPanelShown(const ProgressPanelShown&) = delete;
  ProgressPanelShown& operator=(const ProgressPanelShown&) = delete;

private:
  TPanel* panel_;
};

}  // namespace

TForm1::TForm1()
    : TForm(StoredDescription()),
      IdSNTP1(std::make_unique<TIdSNTP>()),
      Timer1(std::make_unique<TTimer>()) {
  // Components are bound before FormCreate, which uses pop_task, stb_main and lv_serv.
  BindComponents();
  regional_ = Regional();
  try {
    FormCreate(this);
  } catch (const std::exception& error) {
    // Construction goes on after a failure, so an unreadable list leaves no rows while the
    // countdown, already started, keeps running.
    if (Application != nullptr) Application->ShowException(error);
  }
}

TForm1::~TForm1() {
  Hide();
  try {
    FormDestroy(this);
  } catch (const std::exception& error) {
    if (Application != nullptr) Application->ShowException(error);
  }
}

void TForm1::BindComponents() {
  lv_serv = ListView("lv_serv");
  stb_main = StatusBar("stb_main");
  pan_prg = Panel("pan_prg");
  MainMenu1 = MainMenu();
  pop_task = PopupMenu("pop_task");
  Synchronizeit1 = MenuItem("Synchronizeit1");
  Synchronizeit2 = MenuItem("Synchronizeit2");
  N2 = MenuItem("N2");
  Exit2 = MenuItem("Exit2");
  Open1 = MenuItem("Open1");
  Synchronize1 = MenuItem("Synchronize1");
  N1 = MenuItem("N1");
  Exit1 = MenuItem("Exit1");

  IdSNTP1->SetPort(kStoredSntpPort);
  Timer1->SetInterval(kTickIntervalMs);
  Timer1->OnTimer = TNotifyEvent(this, &TForm1::Timer1Timer);
  Synchronizeit2->OnClick = TNotifyEvent(this, &TForm1::Synchronizeit2Click);
  Exit2->OnClick = TNotifyEvent(this, &TForm1::Exit2Click);
  // The icon menu's "Synchronize !" runs what the main menu's "&Synchronize it !" runs.
  Synchronize1->OnClick = TNotifyEvent(this, &TForm1::Synchronizeit2Click);
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  InstallTaskIcon(this, pop_task, 0, 3);
  stb_main->SetPanelText(kResultPanel, std::string());
  RestartCountdown();
  LoadServerList();
}

void TForm1::FormDestroy(TObject* /*Sender*/) { RemoveTaskIcon(); }

void TForm1::WMSysCommand(TMessage& Message) {
  // SC_MINIMIZE never reaches the default handler; every other command does.
  if (Message.WParam == SC_MINIMIZE) return;
  DefaultHandler(Message);
}

void TForm1::RegionalSettingsChanged() { regional_ = Regional(); }

void TForm1::Exit2Click(TObject* /*Sender*/) { Close(); }

void TForm1::Synchronizeit2Click(TObject* /*Sender*/) { Button1Click(nullptr); }

void TForm1::LoadServerList() {
  // The view is emptied and servers_ reset before reading, so when the read raises, both are empty
  // rather than stale and the row callback never reads a list being replaced.
  lv_serv->SetRows(0, nullptr);
  servers_ = ServerList();
  servers_ = ServerList(ReadServerListFile(kServerListFileName));
  lv_serv->SetRows(static_cast<int>(servers_.size()), [this](int row, int column) {
    const ServerList::Row entry = servers_[static_cast<std::size_t>(row)];
    return ShownText(column == 0 ? entry.name : entry.address);
  });
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  const ProgressPanelShown progress(pan_prg, this);
  AuthenticatedRun trust;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    // Trimming here lets the list keep blanks or a stray CR around an address while the client
    // gets the bare host.
    const std::string host = TrimControlChars(servers_[i].address);
    IdSNTP1->SetHost(host);
    IdSNTP1->SetReceiveTimeout(kReceiveTimeoutMs);
    if (IdSNTP1->SyncClock(trust.AcceptedFor(host))) {
      const CivilDateTime now = CivilFrom(SplitLocalDateTime(LocalNow()));
      stb_main->SetPanelText(kResultPanel, kSuccessText + DateTimeText(regional_, now));
      break;
    }
    // Each failure overwrites the result panel, so a run that fails on every row ends showing the
    // failure text.
    stb_main->SetPanelText(kResultPanel, kFailureText);
    // A failure AuthenticatedRun does not accept ends the run; otherwise the loop moves to the
    // next row or simply ends.
    if (!trust.GoesOnAfterFailure(*IdSNTP1)) break;
  }
}

void TForm1::RestartCountdown() {
  Timer1->SetEnabled(false);
  // 3600 ticks of 1000 ms put the next automatic run an hour away.
  RemainingSeconds = kCountdownTicks;
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  // From 3600 the counter reaches 0 after 3600 ticks, and the 3601st tick runs. The countdown
  // restarts before the run, so an exception from the run leaves it going.
  if (RemainingSeconds > 0) {
    --RemainingSeconds;
  } else {
    RestartCountdown();
    Button1Click(nullptr);
  }
  // Written after every tick, including the one that ran.
  stb_main->SetPanelText(kCountdownPanel, kCountdownText + std::to_string(RemainingSeconds));
}
