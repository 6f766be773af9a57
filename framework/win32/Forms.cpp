// Forms over plain Win32 and the common controls: one top-level window per form, placed as stored
// and sized as stored at the screen's DPI, with a report list view, a status bar, panels, the
// menu bar and the pop-up menus.
#include "Forms.h"

#include "Application.h"
#include "Exceptions.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// A fixed frame with the system menu and minimise, and no maximise.
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;

HINSTANCE Instance() { return ::GetModuleHandleA(nullptr); }

// The height as FontHeight gives it; a font that is not installed gets the system's substitute
// for it.
HFONT MakeFont(const std::string& family, int height) {
  // The zero-initialised struct keeps a terminating null after the face name. copy() writes at
  // most LF_FACESIZE - 1 characters, so a longer family name is cut short.
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfCharSet = DEFAULT_CHARSET;
  const std::wstring face = win32::Utf16(family);
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

// Null until PanelWindowProc has stored the creation data at WM_NCCREATE. BuildPanel passes its
// Native as that creation data.
TPanel::Native* PanelNativeOf(HWND panel) {
  return reinterpret_cast<TPanel::Native*>(::GetWindowLongPtrW(panel, GWLP_USERDATA));
}

// A panel: its face, a raised bevel of its width, and its caption centred.
LRESULT CALLBACK PanelWindowProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE arrives before any paint message, so the pointer is in place whenever WM_PAINT
  // reads it.
  if (msg == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  if (msg != WM_PAINT) return ::DefWindowProcW(panel, msg, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(panel, &paint);
  RECT face;
  ::GetClientRect(panel, &face);
  ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_BTNFACE));
  const TPanel::Native* n = PanelNativeOf(panel);
  // Without native data one ring is drawn. Each ring is drawn and then the rectangle shrinks by
  // one pixel on every side. With bevelWidth 3 there are three nested edges, and the caption is
  // centred in the rectangle 3 pixels inside.
  const int bevel = n != nullptr ? n->description.bevelWidth : 1;
  for (int i = 0; i < bevel; ++i) {
    ::DrawEdge(dc, &face, BDR_RAISEDINNER, BF_RECT);
    ::InflateRect(&face, -1, -1);
  }
  if (n != nullptr) {
    // The panel's font is selected only for the caption, and the previous font goes back before
    // EndPaint.
    const HGDIOBJ previous = ::SelectObject(dc, n->font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    const std::wstring caption = win32::Utf16(n->description.caption);
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &face,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(dc, previous);
  }
  ::EndPaint(panel, &paint);
  return 0;
}

void RegisterWindowClasses() {
  // A function-local static, so the common controls are initialised and both classes registered on
  // the first call only. A failure is remembered, so every later form throws as well.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXA form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormWindowEntry;
    form.hInstance = Instance();
    form.hIcon = ProgramIcon();
    form.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A system colour index plus one, which Win32 accepts as a class background brush.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClassName;
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = PanelWindowProc;
    panel.hInstance = Instance();
    panel.hCursor = form.hCursor;
    panel.lpszClassName = kPanelClassName;
    // Counts as registered only if both the ANSI form class and the wide panel class succeed.
    return ::RegisterClassExA(&form) != 0 && ::RegisterClassExW(&panel) != 0;
  }();
  if (!registered) throw EOutOfResources("Error creating window class");
}

HWND MakeChild(DWORD exStyle, const wchar_t* className, DWORD style, const Bounds& b, HWND parent,
               void* data = nullptr) {
  // Every child gets kChildStyle on top of its own style. `data` becomes lpCreateParams, which is
  // how a panel receives its Native.
  HWND child = ::CreateWindowExW(exStyle, className, L"", kChildStyle | style, b.left, b.top,
                                 b.width, b.height, parent, nullptr, Instance(), data);
  if (child == nullptr) throw EOutOfResources("Error creating window");
  return child;
}

void BuildListView(TListView::Native& n, HWND parent, HFONT font) {
  // LVS_OWNERDATA makes the control keep only a row count, set by SetRows, and ask for each cell's
  // text when it draws.
  n.view = MakeChild(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW,
      WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | LVS_NOSORTHEADER,
      n.description.bounds, parent);
  ::SetWindowLongPtrW(n.view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&n));
  ::SendMessageW(n.view, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::SendMessageW(n.view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (std::size_t i = 0; i < n.description.columns.size(); ++i) {
    // pszText points into this local string, which lives until the insert message has returned.
    std::wstring caption = win32::Utf16(n.description.columns[i].caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = n.description.columns[i].width;
    column.pszText = caption.data();
    ::SendMessageW(n.view, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

void BuildStatusBar(TStatusBar::Native& n, HWND parent, HFONT font) {
  // At its stored bounds, not docked by the control itself, and without a size grip: the frame
  // is fixed.
  n.bar = MakeChild(0, STATUSCLASSNAMEW, WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE,
                    n.description.bounds, parent);
  ::SendMessageW(n.bar, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // SB_SETPARTS takes right edges, not widths. Widths {100, 150, 80} become {100, 250, -1}. With
  // no widths, zero parts are set.
  std::vector<int> rightEdges;
  int edge = 0;
  for (std::size_t i = 0; i < n.description.panelWidths.size(); ++i) {
    edge += n.description.panelWidths[i];
    const bool last = i + 1 == n.description.panelWidths.size();
    rightEdges.push_back(last ? -1 : edge);  // the last reaches the right edge
  }
  ::SendMessageW(n.bar, SB_SETPARTS, rightEdges.size(),
                 reinterpret_cast<LPARAM>(rightEdges.data()));
}

void BuildPanel(TPanel::Native& n, HWND parent, HFONT font) {
  n.font = font;
  // The panel starts visible only if its stored flag says so. Its Native goes in as creation data
  // for PanelWindowProc.
  n.panel =
      MakeChild(0, kPanelClassName, n.visible ? WS_VISIBLE : 0, n.description.bounds, parent, &n);
  ::SetWindowTextW(n.panel, win32::Utf16(n.description.caption).c_str());
  // Above the other controls, which it covers while it shows.
  ::SetWindowPos(n.panel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The window's client area takes the stored size exactly, whatever the frame and the menu bar
// take on this desktop.
void FitClientArea(HWND window, int width, int height) {
  RECT frame, client;
  ::GetWindowRect(window, &frame);
  ::GetClientRect(window, &client);
  // For a stored 400x300 client area that came out as 396x300, dx is 4 and the whole window is
  // widened by 4.
  const int dx = width - (client.right - client.left);
  const int dy = height - (client.bottom - client.top);
  if (dx == 0 && dy == 0) return;
  ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + dx,
                 frame.bottom - frame.top + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- Controls
// ------------------------------------------------------------------------------------

TListView::TListView(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TListView::~TListView() = default;

void TListView::SetRows(int rows, CellText text) {
  // A negative count becomes zero, and that count is also the item count given to the view.
  native_->rows = std::max(0, rows);
  native_->text = std::move(text);
  ::SendMessageW(native_->view, LVM_SETITEMCOUNT, native_->rows, 0);
  ::InvalidateRect(native_->view, nullptr, TRUE);
}

int TListView::RowCount() const { return native_->rows; }
std::string TListView::Cell(int row, int column) const {
  const Native& n = *native_;
  // A row out of range, or no text function, gives an empty string. The column is not checked
  // here; it goes to the text function as it is.
  return n.text && row >= 0 && row < n.rows ? n.text(row, column) : std::string();
}
int TListView::ColumnCount() const { return static_cast<int>(native_->description.columns.size()); }
std::string TListView::ColumnCaption(int column) const {
  const auto& columns = native_->description.columns;
  if (column < 0 || column >= static_cast<int>(columns.size())) return {};
  return columns[static_cast<std::size_t>(column)].caption;
}
HWND NativeView(const TListView& view) { return view.native().view; }

TStatusBar::TStatusBar(std::unique_ptr<Native> native, std::size_t panels)
    : native_(std::move(native)), texts_(panels) {}
TStatusBar::~TStatusBar() = default;
// The temporary UTF-16 string lives until the end of the full expression, so the pointer stays
// valid for the whole SendMessageW call.
void TStatusBar::ShowPanelText(std::size_t index) {
  ::SendMessageW(native_->bar, SB_SETTEXTW, index,
                 reinterpret_cast<LPARAM>(win32::Utf16(texts_[index]).c_str()));
}
HWND NativeStatusBar(const TStatusBar& bar) { return bar.native().bar; }

TPanel::TPanel(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TPanel::~TPanel() = default;
std::string TPanel::Caption() const { return native_->description.caption; }
// Visible as the program set it; on the screen only while the window is too.
bool TPanel::Visible() const { return native_->visible && ::IsWindowVisible(native_->panel); }
void TPanel::Show() {
  native_->visible = true;
  ::ShowWindow(native_->panel, SW_SHOW);
}
void TPanel::Hide() {
  native_->visible = false;
  ::ShowWindow(native_->panel, SW_HIDE);
}
HWND NativePanel(const TPanel& panel) { return panel.native().panel; }

// ---- The form
// --------------------------------------------------------------------------------------

TForm::TForm(const FormDescription& description) : native_(std::make_unique<Native>()) {
  RegisterWindowClasses();
  Native& n = *native_;
  n.form = this;
  // Everything below is made at the screen's DPI, once (FormScaling.cpp).
  const int dpi = ScreenDpi();
  // Everything below uses the scaled copy of the description; the caller's description is left as
  // it was.
  n.description = ScaledDescription(description, dpi);
  const FormDescription& d = n.description;
  n.font = MakeFont(d.fontFamily, FontHeight(d.fontPointSize, dpi));
  // The application's icon, which SetIcon may have changed, or MAINICON when there is no
  // application object.
  n.icon = Application != nullptr ? Application->Icon() : ProgramIcon();
  n.components.mainMenu = BuildMainMenu(d.mainMenu, n.components.items);
  HMENU bar = n.components.mainMenu->native().bar;

  // Estimates the outer size that gives the stored client area with this style and menu bar.
  // FitClientArea corrects whatever the estimate misses once the window exists.
  RECT frame{0, 0, d.clientWidth, d.clientHeight};
  ::AdjustWindowRectEx(&frame, kFormStyle, bar != nullptr, 0);
  // The window's procedure finds the form from its first message on (FormWindowEntry).
  n.window =
      ::CreateWindowExA(0, kFormClassName, "", kFormStyle, d.left, d.top, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, bar, Instance(), &n);
  if (n.window == nullptr) throw EOutOfResources("Error creating window");
  ::SetWindowTextW(n.window, win32::Utf16(d.caption).c_str());
  ::SendMessageA(n.window, WM_SETFONT, reinterpret_cast<WPARAM>(n.font), FALSE);
  ::SendMessageA(n.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(n.icon));
  ::SendMessageA(n.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(n.icon));
  FitClientArea(n.window, d.clientWidth, d.clientHeight);

  // The controls are built after the client area is fitted, at the scaled bounds and with the
  // form's font. Each factory hands back a Native whose control is already a child of the window.
  BuildControls(
      d, n.components,
      [&](const ListViewDescription& listView) {
        auto native = std::make_unique<TListView::Native>();
        native->description = listView;
        BuildListView(*native, n.window, n.font);
        return native;
      },
      [&](const StatusBarDescription& statusBar) {
        auto native = std::make_unique<TStatusBar::Native>();
        native->description = statusBar;
        BuildStatusBar(*native, n.window, n.font);
        return native;
      },
      [&](const PanelDescription& panel) {
        auto native = std::make_unique<TPanel::Native>();
        native->description = panel;
        native->visible = panel.visible;
        BuildPanel(*native, n.window, n.font);
        return native;
      });
  // Pop-up menus are built last and enter their items into the same index as the main menu's
  // items.
  for (const auto& popup : d.popupMenus)
    n.components.popupMenus[popup.name] = BuildPopupMenu(popup, n.window, n.components.items);
}

// The user data is cleared before DestroyWindow, so messages sent during destruction never reach a
// half-destroyed form. Pop-up menus belong to no window, so they are destroyed one by one. The
// font is deleted last, after every control that used it is gone.
TForm::~TForm() {
  Native& n = *native_;
  // From here on the window's messages no longer reach the form: the default procedure has them.
  ::SetWindowLongPtrA(n.window, GWLP_USERDATA, 0);
  ::DestroyWindow(n.window);  // its children and its menu bar with it
  for (auto& [name, popup] : n.components.popupMenus) ::DestroyMenu(popup->native().menu);
  ::DeleteObject(n.font);
}

HWND TForm::Handle() const { return native_->window; }

std::string TForm::Caption() const {
  // The buffer has room for the terminating null. Utf8 is given c_str(), so it stops at the first
  // null.
  const int length = ::GetWindowTextLengthW(native_->window);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  ::GetWindowTextW(native_->window, caption.data(), length + 1);
  return win32::Utf8(caption.c_str());
}

HICON TForm::Icon() const { return native_->icon; }

void TForm::Show() {
  HWND window = native_->window;
  // A window that was minimised comes back in its normal state.
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::BringWindowToTop(window);
}

void TForm::Hide() { ::ShowWindow(native_->window, SW_HIDE); }
bool TForm::Visible() const { return ::IsWindowVisible(native_->window) != FALSE; }
// Through the window's procedure chain, as the system's own close does.
void TForm::Close() { ::SendMessageA(native_->window, WM_CLOSE, 0, 0); }

void TForm::Repaint() {
  ::RedrawWindow(native_->window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

FormComponents& ComponentsOf(const TForm& form) { return form.native().components; }

RegionalSettings TForm::Regional() const { return UserRegionalSettings(); }

// Routes the system command to DefaultHandler, which passes it to the system's default procedure
// with the form's own handle.
void TForm::WMSysCommand(TMessage& Message) { DefaultHandler(Message); }

void TForm::DefaultHandler(TMessage& Message) {
  Message.Result = DefWindowProc(Handle(), Message.Msg, Message.WParam, Message.LParam);
}
