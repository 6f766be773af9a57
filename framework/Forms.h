// Forms and their controls. A form is built from a stored description (FormDescription: the one
// place that holds its position, size, captions, font, columns, panels and menus); each backend
// turns the description into a real window. The controls keep the form's data apart from the
// view: a list view shows rows the form holds, and asks for a cell's text only to show it.
#pragma once

#include "Menus.h"
#include "NotifyEvent.h"
#include "NotifyIcon.h"
#include "RegionalSettings.h"
#include "WindowProcedure.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- The stored description ------------------------------------------------------------------
// Positions and sizes are pixels at 96 dpi, within the client area (everything below the menu bar).
// The Win32 backend scales them, and the font, by the screen's DPI / 96 when it makes the window
// (the form's corner on the screen stays as stored); Qt lays them out in its own
// device-independent pixels.

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct MenuItemDescription {
  std::string name;
  std::string caption;                     // "-" makes a separator line
  std::vector<MenuItemDescription> items;  // a drop-down's own items
};

struct ListViewDescription {
  struct Column {
    std::string caption;
    int width = 0;
  };
  std::string name;
  Bounds bounds;
  std::vector<Column> columns;  // a read-only report: one row per entry, whole rows selected
};

struct StatusBarDescription {
  std::string name;
  Bounds bounds;
  std::vector<int> panelWidths;  // the last panel reaches to the right edge, whatever its width
};

struct PanelDescription {
  std::string name;
  Bounds bounds;
  std::string caption;  // centred
  bool visible = true;
  int bevelWidth = 1;  // a raised bevel
};

struct PopupMenuDescription {
  std::string name;
  std::vector<MenuItemDescription> items;
};

struct FormDescription {
  std::string name;
  std::string caption;
  int left = 0;  // the frame's outer corner on the screen
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  std::string fontFamily;
  int fontPointSize = 8;
  std::string icon;  // a resource of the program's, by name; none: the application's icon
  std::string mainMenuName;
  std::vector<MenuItemDescription> mainMenu;  // the menu bar's drop-downs
  std::vector<PopupMenuDescription> popupMenus;
  std::vector<ListViewDescription> listViews;
  std::vector<StatusBarDescription> statusBars;
  std::vector<PanelDescription> panels;
};

// ---- Controls --------------------------------------------------------------------------------

class TListView : public TObject {
public:
  struct Native;
  explicit TListView(std::unique_ptr<Native> native);
  ~TListView() override;

  // The text of a cell: column 0 is a row's caption, the columns after it its sub-items.
  using CellText = std::function<std::string(int row, int column)>;

  // Shows `rows` rows whose texts come from `text`, which must answer for as long as they are
  // shown; the view asks only for the cells it shows. Texts are UTF-8.
  void SetRows(int rows, CellText text);
  int RowCount() const;
  std::string Cell(int row, int column) const;  // as shown
  int ColumnCount() const;
  std::string ColumnCaption(int column) const;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

// Side-by-side text panels with lowered bevels.
class TStatusBar : public TObject {
public:
  struct Native;
  TStatusBar(std::unique_ptr<Native> native, std::size_t panels);
  ~TStatusBar() override;

  int PanelCount() const;
  // Both raise EListError for a panel that does not exist. A new text repaints that panel alone.
  std::string PanelText(int index) const;
  void SetPanelText(int index, const std::string& text);

  Native& native() const { return *native_; }

private:
  // Puts the panel's text on the screen, where the panels exist yet (each backend's own).
  void ShowPanelText(std::size_t index);

  std::unique_ptr<Native> native_;
  std::vector<std::string> texts_;
};

class TPanel : public TObject {
public:
  struct Native;
  explicit TPanel(std::unique_ptr<Native> native);
  ~TPanel() override;

  std::string Caption() const;
  bool Visible() const;
  void Show();
  void Hide();

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

// ---- The form ----------------------------------------------------------------------------------

class TForm : public TObject {
public:
  // Builds the window from its description, hidden.
  explicit TForm(const FormDescription& description);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window itself, distinct from this object.
  HWND Handle() const;

  std::string Caption() const;
  // The picture the window shows as its icon.
  HICON Icon() const;
  // Makes the form visible and brings it to the top of its siblings.
  void Show();
  void Hide();
  bool Visible() const;
  // Closes the window; for the main window this ends the application.
  void Close();
  // Paints the whole window now, every visible control, for a task that keeps the event loop
  // busy afterwards.
  void Repaint();

  // The components the description names; null for a name it does not hold.
  TMainMenu* MainMenu() const;
  TPopupMenu* PopupMenu(const std::string& name) const;
  TMenuItem* MenuItem(const std::string& name) const;
  TListView* ListView(const std::string& name) const;
  TStatusBar* StatusBar(const std::string& name) const;
  TPanel* Panel(const std::string& name) const;

  // The framework's procedure hands every WM_SYSCOMMAND of this form's window here; a form that
  // handles system commands itself overrides it. By default: DefaultHandler.
  virtual void WMSysCommand(TMessage& Message);
  // What the framework does with a message the form does not handle itself: the default procedure.
  void DefaultHandler(TMessage& Message);

  // The regional settings in force for this window, and the call that says they changed.
  RegionalSettings Regional() const;
  virtual void RegionalSettingsChanged() {}

  struct Native;
  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};
