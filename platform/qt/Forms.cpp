// Forms over Qt Widgets: a QMainWindow with a fixed client area, the controls placed at their
// stored bounds, the menu bar and the pop-up menus, all from the form's description.
#include "Forms.h"

#include "Exceptions.h"
#include "QtMenuNative.h"
#include "QtMenuAccelerators.h"
#include "QtNative.h"
#include "QtWindowHandle.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <map>

namespace {

// TBounds stores width and height rather than right and bottom, so they map straight onto QRect's
// (x, y, w, h). For example, left 8, top 4, width 100 and height 20 give a rect from (8,4) to
// (107,23).
QRect ToRect(const TBounds& b) { return QRect(b.left, b.top, b.width, b.height); }

// NativePanel raises this for a status-bar index outside 0..PanelCount()-1. On a three-panel bar,
// PanelText(3) throws "List index out of bounds (3)".
[[noreturn]] void RaiseIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// A stored font is often not installed here ("MS Sans Serif"); fonts of the same narrow
// sans-serif build come first among its substitutes, so that the stored texts fit their panels.
void AddFontSubstitutes() {
  // A function-local static is initialised only once, so the substitutions are inserted on the
  // first TForm construction only. Later forms do not append to the substitute list again.
  static const bool added = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    return true;
  }();
  (void)added;
}

// The rows of a list view: the form's data, asked for only what is shown.
class ListModel : public QAbstractTableModel {
public:
  // The header list fixes the column count for the model's life. There are no rows and no text
  // callback until Reset is called.
  explicit ListModel(std::vector<QString> headers, QObject* parent)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  // Wrapping the swap in begin/endResetModel makes the attached view drop its rows and ask again
  // for rowCount and data. The new callback is then called only for rows that become visible.
  void Reset(int rows, TListView::CellText text) {
    beginResetModel();
    rows_ = rows;
    text_ = std::move(text);
    endResetModel();
  }
  // A row out of range or an empty callback gives an empty string without calling text_. The
  // column is not checked, so the callback receives whatever column the caller passes.
  std::string Cell(int row, int column) const {
    return text_ && row >= 0 && row < rows_ ? text_(row, column) : std::string();
  }

  // Only the invisible root has children, so a valid parent reports no rows. Together with
  // setRootIsDecorated(false), this keeps the tree view a flat list.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
  }
  // Only display text is served. Any other role gets an empty QVariant, so the view uses its
  // defaults.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return ToQt(Cell(index.row(), index.column()));
  }
  // Only horizontal display headers are answered. An out-of-range section gives an empty QVariant,
  // which ColumnCaption turns into an empty string.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(headers_.size()))
      return {};
    return headers_[static_cast<std::size_t>(section)];
  }

  const std::vector<QString>& Headers() const { return headers_; }

private:
  std::vector<QString> headers_;
  int rows_ = 0;
  TListView::CellText text_;
};

// The form's window. What needs font metrics (the fixed size below the menu bar) waits for the
// first showing, so that a hidden window costs no font work at start; the frame is placed at the
// stored corner once the window manager's frame is known.
class FormWindow : public QMainWindow {
public:
  // corner_ keeps the stored left and top for the outer frame, which eventFilter places after the
  // first exposure.
  FormWindow(TForm* form, const FormDescription& d) : form_(form), corner_(d.left, d.top) {}

protected:
  // On Polish, SetFixedSize pins the window to its size hint: the fixed client plus the menu bar.
  // The menu bar height depends on the font, so it is settled here at first show rather than in
  // the constructor.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Polish && layout() != nullptr)
      layout()->setSizeConstraint(QLayout::SetFixedSize);
    return QMainWindow::event(e);
  }
  // The QWindow handle exists only once the widget is shown, so the filter is installed here.
  // framePlaced_ stops later showings from installing it again.
  void showEvent(QShowEvent* e) override {
    QMainWindow::showEvent(e);
    if (!framePlaced_ && windowHandle() != nullptr) windowHandle()->installEventFilter(this);
  }
  // On the first real exposure the filter removes itself and places the outer frame, title bar
  // included, at the stored corner. By then the window manager's margins are known. Every event
  // still reaches QMainWindow's own filter.
  bool eventFilter(QObject* watched, QEvent* e) override {
    QWindow* window = windowHandle();
    if (watched == window && e->type() == QEvent::Expose && window->isExposed() && !framePlaced_) {
      framePlaced_ = true;
      window->removeEventFilter(this);
      window->setFramePosition(corner_);
    }
    return QMainWindow::eventFilter(watched, e);
  }
  // A locale change reaches the form before the base class handles it.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::LocaleChange) form_->RegionalSettingsChanged();
    QMainWindow::changeEvent(e);
  }

private:
  // Not owned: the form owns this window through its Native::window.
  TForm* form_;
  QPoint corner_;
  bool framePlaced_ = false;
};

// Panels are named "panel0", "panel1" and so on by index. The caller sets each one's geometry.
QLabel* MakeStatusPanel(QWidget* bar, std::size_t index) {
  auto* panel = new QLabel(bar);
  panel->setObjectName(QStringLiteral("panel%1").arg(index));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->setIndent(2);
  return panel;
}

}  // namespace

// ---- Controls ------------------------------------------------------------------------------------

struct TListView::Native {
  // The client widget owns the view, and the view owns the model. Native holds plain pointers
  // only, so destroying a TListView leaves the widgets alone.
  QTreeView* view = nullptr;
  ListModel* model = nullptr;
};

TListView::TListView(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TListView::~TListView() = default;
// The callback is moved into the model and only called when a cell is displayed or read through
// Cell.
void TListView::SetRows(int rows, CellText text) { native_->model->Reset(rows, std::move(text)); }
int TListView::RowCount() const { return native_->model->rowCount({}); }
std::string TListView::Cell(int row, int column) const { return native_->model->Cell(row, column); }
int TListView::ColumnCount() const { return native_->model->columnCount({}); }
// The caption goes through headerData, so a column out of range gives an empty string and no
// exception.
std::string TListView::ColumnCaption(int column) const {
  return FromQt(native_->model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}
QTreeView* NativeView(const TListView& view) { return view.native().view; }

struct TStatusBar::Native {
  QWidget* bar = nullptr;
  // Panels are kept left to right, so an index here matches the panel's position on the bar.
  std::vector<QLabel*> panels;
};

TStatusBar::TStatusBar(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TStatusBar::~TStatusBar() = default;
int TStatusBar::PanelCount() const { return static_cast<int>(native_->panels.size()); }
// PanelText and SetPanelText both go through NativePanel, which raises for a bad index.
std::string TStatusBar::PanelText(int index) const { return FromQt(NativePanel(*this, index)->text()); }
void TStatusBar::SetPanelText(int index, const std::string& text) {
  NativePanel(*this, index)->setText(ToQt(text));
}
QWidget* NativeStatusBar(const TStatusBar& bar) { return bar.native().bar; }
QLabel* NativePanel(const TStatusBar& bar, int index) {
  if (index < 0 || index >= bar.PanelCount()) RaiseIndexError(index);
  return bar.native().panels[static_cast<std::size_t>(index)];
}

struct TPanel::Native {
  QLabel* label = nullptr;
};

TPanel::TPanel(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TPanel::~TPanel() = default;
std::string TPanel::Caption() const { return FromQt(native_->label->text()); }
// isVisible also reflects the ancestors, so this is false while the form is hidden, even for a
// panel described as visible.
bool TPanel::Visible() const { return native_->label->isVisible(); }
void TPanel::Show() { native_->label->show(); }
void TPanel::Hide() { native_->label->hide(); }
QLabel* NativePanel(const TPanel& panel) { return panel.native().label; }

// ---- The form --------------------------------------------------------------------------------------

struct TForm::Native {
  // The components go after the window (declared before it), which owns their widgets.
  MenuItemIndex items;
  std::unique_ptr<TMainMenu> mainMenu;
  std::map<std::string, std::unique_ptr<TPopupMenu>> popupMenus;
  std::map<std::string, std::unique_ptr<TListView>> listViews;
  std::map<std::string, std::unique_ptr<TStatusBar>> statusBars;
  std::map<std::string, std::unique_ptr<TPanel>> panels;
  // Handle() returns this member's address, so an HWND stays valid for as long as the form exists.
  TWindowHandle handle;
  // Mutable so that the const Icon() can refresh it from the window.
  mutable TIconHandle icon;
  std::unique_ptr<FormWindow> window;

  void BuildListView(const TListViewDescription& d, QWidget* client);
  void BuildStatusBar(const TStatusBarDescription& d, QWidget* client);
  void BuildPanel(const TPanelDescription& d, QWidget* client);
};

// One column is made per described column, with its stored width. The last section does not
// stretch, so it keeps its stored width. A duplicate name replaces the earlier map entry, but the
// earlier widgets stay in the client.
void TForm::Native::BuildListView(const TListViewDescription& d, QWidget* client) {
  std::vector<QString> headers;
  for (const auto& column : d.columns) headers.push_back(ToQt(column.caption));
  auto native = std::make_unique<TListView::Native>();
  native->view = new QTreeView(client);
  native->view->setObjectName(ToQt(d.name));
  native->view->setGeometry(ToRect(d.bounds));
  native->model = new ListModel(std::move(headers), native->view);
  QTreeView* view = native->view;
  view->setModel(native->model);
  view->setUniformRowHeights(true);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setSortingEnabled(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsClickable(false);  // no handler and no sorting: a click does nothing
  for (std::size_t i = 0; i < d.columns.size(); ++i)
    view->setColumnWidth(static_cast<int>(i), d.columns[i].width);
  listViews[d.name] = std::make_unique<TListView>(std::move(native));
}

// Panels are laid from x = 0. Each panel takes its stored width, except the last, which fills what
// remains of the bar, clamped at zero. With a bar 300 wide and widths {100, 80, 50}, the panels
// sit at 0, 100 and 180, and the last is 120 wide. An empty width list gives a bar with no panels.
void TForm::Native::BuildStatusBar(const TStatusBarDescription& d, QWidget* client) {
  auto native = std::make_unique<TStatusBar::Native>();
  native->bar = new QWidget(client);
  native->bar->setObjectName(ToQt(d.name));
  native->bar->setGeometry(ToRect(d.bounds));
  int left = 0;
  for (std::size_t i = 0; i < d.panelWidths.size(); ++i) {
    const bool last = i + 1 == d.panelWidths.size();
    const int width = last ? std::max(0, d.bounds.width - left) : d.panelWidths[i];
    QLabel* panel = MakeStatusPanel(native->bar, i);
    panel->setGeometry(left, 0, width, d.bounds.height);
    native->panels.push_back(panel);
    left += width;
  }
  statusBars[d.name] = std::make_unique<TStatusBar>(std::move(native));
}

void TForm::Native::BuildPanel(const TPanelDescription& d, QWidget* client) {
  auto native = std::make_unique<TPanel::Native>();
  QLabel* label = native->label = new QLabel(ToQt(d.caption), client);
  label->setObjectName(ToQt(d.name));
  label->setGeometry(ToRect(d.bounds));
  // The panel paints its own background over whatever lies beneath it, which Repaint relies on by
  // painting panels last.
  label->setAutoFillBackground(true);
  label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  label->setLineWidth(d.bevelWidth);
  label->setAlignment(Qt::AlignCenter);
  label->setVisible(d.visible);
  panels[d.name] = std::make_unique<TPanel>(std::move(native));
}

// The font substitutes are inserted before any font is set. Controls are built as list views, then
// status bars, then panels; later siblings are stacked above earlier ones, so panels lie on top.
TForm::TForm(const FormDescription& d) : native_(std::make_unique<Native>()) {
  AddFontSubstitutes();
  Native& n = *native_;
  n.window = std::make_unique<FormWindow>(this, d);
  FormWindow* window = n.window.get();
  n.handle = TWindowHandle{window, this};
  window->setObjectName(ToQt(d.name));
  window->setWindowTitle(ToQt(d.caption));
  window->setFont(QFont(ToQt(d.fontFamily), d.fontPointSize));
  // The icon name is taken as a Qt resource path; an empty name leaves the default icon.
  if (!d.icon.empty()) window->setWindowIcon(QIcon(QStringLiteral(":/") + ToQt(d.icon)));
  // A fixed frame with the system menu and minimise, and no maximise.
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // This places the window before its frame is known; FormWindow moves the frame itself to the
  // same corner on first exposure.
  window->move(d.left, d.top);

  auto* client = new QWidget(window);
  client->setObjectName(QStringLiteral("client"));
  // The client has a fixed size, so with the layout's SetFixedSize the window is exactly this plus
  // the menu bar.
  client->setFixedSize(d.clientWidth, d.clientHeight);
  window->setCentralWidget(client);
  for (const auto& listView : d.listViews) n.BuildListView(listView, client);
  for (const auto& statusBar : d.statusBars) n.BuildStatusBar(statusBar, client);
  for (const auto& panel : d.panels) n.BuildPanel(panel, client);

  // The main menu and every pop-up register their items in the same n.items index, so MenuItem
  // finds an item from any of them by name.
  n.mainMenu = BuildMainMenu(d.mainMenuName, d.mainMenu, window->menuBar(), window, n.items);
  KeepAutomaticAccelerators(window->menuBar());
  for (const auto& popup : d.popupMenus) {
    n.popupMenus[popup.name] = BuildPopupMenu(popup, window, n.items);
    KeepAutomaticAccelerators(NativeMenu(*n.popupMenus[popup.name]));
  }
}

TForm::~TForm() {
  native_->window.reset();  // the widgets go first; the components no longer reach them
}

// The same address is returned on every call.
HWND TForm::Handle() const { return &native_->handle; }
std::string TForm::Caption() const { return FromQt(native_->window->windowTitle()); }

// Each call refreshes the shared handle from the window's current icon and returns the same
// address. A handle obtained earlier therefore sees the latest icon too.
HICON TForm::Icon() const {
  native_->icon.icon = native_->window->windowIcon();
  return &native_->icon;
}

void TForm::Show() {
  native_->window->show();
  // raise brings an already shown window to the front as well.
  native_->window->raise();
}

void TForm::Hide() { native_->window->hide(); }
bool TForm::Visible() const { return native_->window->isVisible(); }
void TForm::Close() { native_->window->close(); }

void TForm::Repaint() {
  // An immediate repaint of the window leaves out some of its controls (a child shown just now,
  // the list's viewport and header), so every visible control is repainted itself, the panels
  // last, on top.
  QMainWindow* window = native_->window.get();
  // The panels are collected first so the general pass can skip them and paint them after
  // everything else.
  std::vector<QWidget*> panels;
  for (const auto& [name, panel] : native_->panels) panels.push_back(NativePanel(*panel));
  const auto isPanel = [&](QWidget* w) {
    return std::find(panels.begin(), panels.end(), w) != panels.end();
  };
  window->repaint();
  // findChildren searches recursively, so it reaches the list's viewport and header. isWindow
  // leaves out pop-up menus, which are top-level windows.
  for (QWidget* control : window->findChildren<QWidget*>())
    if (!control->isWindow() && control->isVisible() && !isPanel(control)) control->repaint();
  for (QWidget* panel : panels)
    if (panel->isVisible()) panel->repaint();
}

namespace {

template <typename Map>
auto* Lookup(const Map& map, const std::string& name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : found->second.get();
}

}  // namespace

TMainMenu* TForm::MainMenu() const { return native_->mainMenu.get(); }
TPopupMenu* TForm::PopupMenu(const std::string& name) const {
  return Lookup(native_->popupMenus, name);
}
// An unknown name gives nullptr.
TMenuItem* TForm::MenuItem(const std::string& name) const {
  const auto found = native_->items.find(name);
  return found == native_->items.end() ? nullptr : found->second;
}
TListView* TForm::ListView(const std::string& name) const { return Lookup(native_->listViews, name); }
TStatusBar* TForm::StatusBar(const std::string& name) const {
  return Lookup(native_->statusBars, name);
}
TPanel* TForm::Panel(const std::string& name) const { return Lookup(native_->panels, name); }

RegionalSettings TForm::Regional() const { return RegionalSettingsFrom(native_->window->locale()); }

// System commands get only the default processing.
void TForm::WMSysCommand(TMessage& Message) { DefaultHandler(Message); }

void TForm::DefaultHandler(TMessage& Message) {
  // The form's own handle is passed, and the result goes back in Message.Result.
  Message.Result = DefWindowProc(Handle(), Message.Msg, Message.WParam, Message.LParam);
}

QMainWindow* NativeWindow(const TForm& form) { return form.native().window.get(); }
// A null handle gives null here and in FormOf.
QWidget* NativeWidget(HWND window) { return window != nullptr ? window->widget : nullptr; }
TForm* FormOf(HWND window) { return window != nullptr ? window->form : nullptr; }
