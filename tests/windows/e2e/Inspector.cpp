// Reads the screen of a wine session for the end-to-end test: the program's window, its list
// view and status bar, the open menus, message boxes and tips, as one JSON object on standard
// output. It runs in the same session as the program, as a process of its own, so every question
// is asked the way another program would ask it.
//
//   vesperon_inspect.exe form          the main window (class VesperonForm) and its controls
//   vesperon_inspect.exe menus         the menu windows that are shown
//   vesperon_inspect.exe menu-items    their items' texts and states (GetMenuState), read in
//                                      the menu's own process
//   vesperon_inspect.exe boxes         the shown dialog boxes: caption, texts and buttons
//   vesperon_inspect.exe tips          the shown tip windows and their texts
//   vesperon_inspect.exe windows       every top-level window
//   vesperon_inspect.exe minimise      asks the main window to minimise (WM_SYSCOMMAND)
//   vesperon_inspect.exe system-text N the system's text for error N
//
// The controls' own messages above WM_USER (LVM_*, HDM_*, SB_*) carry pointers that the system
// does not carry over to another process: wine 8 answers SB_GETTEXTA with the text's length and
// LVM_GETITEMTEXTA with 0, and leaves the asker's buffer as it was. Their records and buffers are
// put in the program's own memory (VirtualAllocEx) and read back from there.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnswerTimeoutMs = 2000;  // a window that does not answer in this is reported hung

// ---- JSON ------------------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Quoted(const std::wstring& text) { return Quoted(Utf8(text)); }

std::string Handle(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof text, "\"0x%llx\"",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)));
  return text;
}

std::string Rect(const RECT& r) {
  return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

// ---- Windows ---------------------------------------------------------------------------------

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

// WM_GETTEXT, which the system carries between processes; with a bound on the wait.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied);
  text.resize(copied);
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  return pid;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  ::EnumWindows(
      [](HWND window, LPARAM into) {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

std::vector<HWND> ShownOfClass(const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND window : TopLevelWindows())
    if (::IsWindowVisible(window) && ClassOf(window) == className) found.push_back(window);
  return found;
}

std::string WindowSummary(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return "{\"hwnd\": " + Handle(window) + ", \"pid\": " + std::to_string(ProcessOf(window)) +
         ", \"class\": " + Quoted(ClassOf(window)) + ", \"text\": " + Quoted(TextOf(window)) +
         ", \"visible\": " + Bool(::IsWindowVisible(window)) + ", \"rect\": " + Rect(rect) + "}";
}

// ---- Memory in the program's process ------------------------------------------------------------

class RemoteBuffer {
public:
  RemoteBuffer(HWND window, std::size_t size) : size_(size) {
    process_ = ::OpenProcess(
        PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
        FALSE, ProcessOf(window));
    if (process_ != nullptr)
      at_ = static_cast<BYTE*>(
          ::VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  ~RemoteBuffer() {
    if (at_ != nullptr) ::VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    if (process_ != nullptr) ::CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool ok() const { return at_ != nullptr; }
  BYTE* at(std::size_t offset = 0) const { return at_ + offset; }
  bool Write(std::size_t offset, const void* data, std::size_t size) const {
    SIZE_T done = 0;
    return offset + size <= size_ &&
           ::WriteProcessMemory(process_, at_ + offset, data, size, &done) && done == size;
  }
  bool Read(std::size_t offset, void* data, std::size_t size) const {
    SIZE_T done = 0;
    return offset + size <= size_ &&
           ::ReadProcessMemory(process_, at_ + offset, data, size, &done) && done == size;
  }
  // A zero-terminated UTF-16 text at offset.
  std::wstring ReadText(std::size_t offset, std::size_t characters) const {
    std::wstring text(characters, L'\0');
    if (!Read(offset, text.data(), characters * sizeof(wchar_t))) return L"<unreadable>";
    text.resize(std::wcslen(text.c_str()));
    return text;
  }

private:
  HANDLE process_ = nullptr;
  BYTE* at_ = nullptr;
  std::size_t size_ = 0;
};

constexpr std::size_t kRecordSpace = 512;  // the record at the start, the text after it
constexpr std::size_t kTextCharacters = 512;

LRESULT Ask(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &result))
    return -1;
  return static_cast<LRESULT>(result);
}

std::wstring CellText(HWND view, int row, int column) {
  RemoteBuffer buffer(view, kRecordSpace + kTextCharacters * sizeof(wchar_t));
  if (!buffer.ok()) return L"<no memory in the program>";
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<LPWSTR>(buffer.at(kRecordSpace));
  item.cchTextMax = kTextCharacters;
  buffer.Write(0, &item, sizeof item);
  Ask(view, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.at()));
  return buffer.ReadText(kRecordSpace, kTextCharacters);
}

std::string Columns(HWND view) {
  HWND header = reinterpret_cast<HWND>(Ask(view, LVM_GETHEADER, 0, 0));
  std::vector<std::string> columns;
  const LRESULT count = header != nullptr ? Ask(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  for (int i = 0; i < count; ++i) {
    RemoteBuffer buffer(header, kRecordSpace + kTextCharacters * sizeof(wchar_t));
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = reinterpret_cast<LPWSTR>(buffer.at(kRecordSpace));
    item.cchTextMax = kTextCharacters;
    buffer.Write(0, &item, sizeof item);
    Ask(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.at()));
    buffer.Read(0, &item, sizeof item);
    columns.push_back("{\"caption\": " + Quoted(buffer.ReadText(kRecordSpace, kTextCharacters)) +
                      ", \"width\": " + std::to_string(item.cxy) + "}");
  }
  return List(columns);
}

std::string ListView(HWND view) {
  const LRESULT rows = Ask(view, LVM_GETITEMCOUNT, 0, 0);
  std::vector<std::string> cells;
  for (int row = 0; row < rows; ++row)
    cells.push_back(List({Quoted(CellText(view, row, 0)), Quoted(CellText(view, row, 1))}));
  RECT rect{};
  ::GetWindowRect(view, &rect);
  return "{\"rect\": " + Rect(rect) + ", \"columns\": " + Columns(view) +
         ", \"rows\": " + List(cells) + "}";
}

std::string StatusBar(HWND bar) {
  RemoteBuffer buffer(bar, kRecordSpace + kTextCharacters * sizeof(wchar_t));
  std::vector<std::string> texts, edges;
  const LRESULT parts = Ask(bar, SB_GETPARTS, 64, reinterpret_cast<LPARAM>(buffer.at()));
  std::vector<int> rightEdges(parts > 0 ? static_cast<std::size_t>(parts) : 0);
  if (!rightEdges.empty()) buffer.Read(0, rightEdges.data(), rightEdges.size() * sizeof(int));
  for (std::size_t i = 0; i < rightEdges.size(); ++i) {
    edges.push_back(std::to_string(rightEdges[i]));
    const wchar_t none = L'\0';  // a part without a text leaves the buffer as it was
    buffer.Write(kRecordSpace, &none, sizeof none);
    Ask(bar, SB_GETTEXTW, i, reinterpret_cast<LPARAM>(buffer.at(kRecordSpace)));
    texts.push_back(Quoted(buffer.ReadText(kRecordSpace, kTextCharacters)));
  }
  RECT rect{};
  ::GetWindowRect(bar, &rect);
  return "{\"rect\": " + Rect(rect) + ", \"edges\": " + List(edges) +
         ", \"texts\": " + List(texts) + "}";
}

// ---- A menu read inside the program's process ---------------------------------------------------
// The probe library (MenuProbe.c) is loaded into the program by a thread of its own there
// (LoadLibraryW), and its ReadMenu runs in a second one; the menu's owner goes on meanwhile.

struct MenuReading {  // as MenuProbe.c has it
  HMENU menu;
  int count;
  UINT states[16];
  WCHAR texts[16][64];
};

bool RunRemote(HANDLE process, LPTHREAD_START_ROUTINE start, void* parameter) {
  HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, start, parameter, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = ::WaitForSingleObject(thread, kAnswerTimeoutMs) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  return ended;
}

HMODULE RemoteModule(HANDLE process, const wchar_t* name) {
  HMODULE modules[512];
  DWORD size = 0;
  if (!::EnumProcessModules(process, modules, sizeof modules, &size)) return nullptr;
  for (DWORD i = 0; i < size / sizeof(HMODULE); ++i) {
    wchar_t base[MAX_PATH] = {};
    ::GetModuleBaseNameW(process, modules[i], base, MAX_PATH);
    if (::lstrcmpiW(base, name) == 0) return modules[i];
  }
  return nullptr;
}

// The items of `menu` as the program's own process sees them; empty when that fails.
std::vector<std::string> ItemsInOwnProcess(HWND window, HMENU menu) {
  wchar_t probe[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, probe, MAX_PATH);
  std::wstring path(probe);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"vesperon_menu_probe.dll";
  const HMODULE local = ::LoadLibraryW(path.c_str());
  const auto read = local != nullptr ? ::GetProcAddress(local, "ReadMenu") : nullptr;
  if (read == nullptr) return {};
  const auto offset = reinterpret_cast<BYTE*>(read) - reinterpret_cast<BYTE*>(local);

  RemoteBuffer buffer(window, sizeof(MenuReading) + (path.size() + 1) * sizeof(wchar_t));
  HANDLE process = ::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                     PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                 FALSE, ProcessOf(window));
  std::vector<std::string> items;
  MenuReading reading{};
  reading.menu = menu;
  const auto kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "LoadLibraryW")));
  const auto unload = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "FreeLibrary")));
  if (process != nullptr && buffer.ok() && buffer.Write(0, &reading, sizeof reading) &&
      buffer.Write(sizeof reading, path.c_str(), (path.size() + 1) * sizeof(wchar_t)) &&
      RunRemote(process, load, buffer.at(sizeof reading))) {
    if (const HMODULE remote = RemoteModule(process, L"vesperon_menu_probe.dll")) {
      const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(
          reinterpret_cast<void*>(reinterpret_cast<BYTE*>(remote) + offset));
      if (RunRemote(process, start, buffer.at()) && buffer.Read(0, &reading, sizeof reading))
        for (int i = 0; i < reading.count && i < 16; ++i)
          items.push_back("{\"text\": " + Quoted(std::wstring(reading.texts[i])) +
                          ", \"state\": " + std::to_string(reading.states[i]) + "}");
      RunRemote(process, unload, remote);
    }
  }
  if (process != nullptr) ::CloseHandle(process);
  ::FreeLibrary(local);
  return items;
}

// ---- Commands
// -------------------------------------------------------------------------------------

int Form() {
  HWND form = ::FindWindowW(L"VesperonForm", nullptr);
  if (form == nullptr) {
    std::puts("{\"found\": false}");
    return 0;
  }
  RECT window{}, client{};
  ::GetWindowRect(form, &window);
  ::GetClientRect(form, &client);
  POINT origin{0, 0};
  ::ClientToScreen(form, &origin);
  std::string listView = "null", statusBar = "null";
  std::vector<std::string> panels;
  for (HWND child : ChildrenOf(form)) {
    const std::wstring name = ClassOf(child);
    if (name == WC_LISTVIEWW) listView = ListView(child);
    if (name == STATUSCLASSNAMEW) statusBar = StatusBar(child);
    if (name == L"VesperonPanel") panels.push_back(WindowSummary(child));
  }
  const HMENU bar = ::GetMenu(form);
  std::string out =
      "{\"found\": true, \"hwnd\": " + Handle(form) +
      ", \"pid\": " + std::to_string(ProcessOf(form)) + ", \"caption\": " + Quoted(TextOf(form)) +
      ", \"visible\": " + Bool(::IsWindowVisible(form)) +
      ", \"iconic\": " + Bool(::IsIconic(form)) + ", \"zoomed\": " + Bool(::IsZoomed(form)) +
      ", \"window_rect\": " + Rect(window) + ", \"client_rect\": " + Rect(client) +
      ", \"client_origin\": [" + std::to_string(origin.x) + ", " + std::to_string(origin.y) +
      "], \"menu_bar\": " + Handle(bar) + ", \"list_view\": " + listView +
      ", \"status_bar\": " + statusBar + ", \"panels\": " + List(panels) + "}";
  std::puts(out.c_str());
  return 0;
}

// A menu window names its menu (MN_GETHMENU); its items are asked for by that handle. Windows
// answers that from any process; wine 8 only in the menu's own (count -1 here): menu-items asks
// there.
int Menus() {
  std::vector<std::string> menus;
  for (HWND window : ShownOfClass(L"#32768")) {
    const auto menu = reinterpret_cast<HMENU>(Ask(window, MN_GETHMENU, 0, 0));
    std::vector<std::string> items;
    const int count = menu != nullptr ? ::GetMenuItemCount(menu) : -1;
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      RECT rect{};
      ::GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &rect);
      items.push_back("{\"text\": " + Quoted(std::wstring(text)) + ", \"state\": " +
                      std::to_string(static_cast<int>(state)) + ", \"rect\": " + Rect(rect) + "}");
    }
    RECT rect{};
    ::GetWindowRect(window, &rect);
    menus.push_back("{\"hwnd\": " + Handle(window) +
                    ", \"pid\": " + std::to_string(ProcessOf(window)) +
                    ", \"rect\": " + Rect(rect) + ", \"menu\": " + Handle(menu) +
                    ", \"count\": " + std::to_string(count) + ", \"items\": " + List(items) + "}");
  }
  POINT cursor{};
  ::GetCursorPos(&cursor);
  RECT workArea{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  std::printf("{\"cursor\": [%ld, %ld], \"work_area\": %s, \"menus\": %s}\n", cursor.x, cursor.y,
              Rect(workArea).c_str(), List(menus).c_str());
  return 0;
}

int MenuItems() {
  std::vector<std::string> menus;
  for (HWND window : ShownOfClass(L"#32768")) {
    const auto menu = reinterpret_cast<HMENU>(Ask(window, MN_GETHMENU, 0, 0));
    menus.push_back("{\"hwnd\": " + Handle(window) +
                    ", \"items\": " + List(ItemsInOwnProcess(window, menu)) + "}");
  }
  std::printf("{\"menus\": %s}\n", List(menus).c_str());
  return 0;
}

int Boxes() {
  std::vector<std::string> boxes;
  for (HWND box : ShownOfClass(L"#32770")) {
    std::vector<std::string> children;
    for (HWND child : ChildrenOf(box))
      if (::IsWindowVisible(child)) children.push_back(WindowSummary(child));
    boxes.push_back("{\"box\": " + WindowSummary(box) + ", \"owner\": " +
                    Handle(::GetWindow(box, GW_OWNER)) + ", \"children\": " + List(children) + "}");
  }
  std::printf("{\"boxes\": %s}\n", List(boxes).c_str());
  return 0;
}

int Tips() {
  std::vector<std::string> tips;
  for (HWND tip : ShownOfClass(TOOLTIPS_CLASSW)) tips.push_back(WindowSummary(tip));
  std::printf("{\"tips\": %s}\n", List(tips).c_str());
  return 0;
}

int Windows() {
  std::vector<std::string> windows;
  for (HWND window : TopLevelWindows()) windows.push_back(WindowSummary(window));
  std::printf("{\"windows\": %s}\n", List(windows).c_str());
  return 0;
}

// Posted, as the system posts it for the frame's own button; the answer is not waited for.
int Minimise() {
  HWND form = ::FindWindowW(L"VesperonForm", nullptr);
  const bool posted = form != nullptr && ::PostMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  std::printf("{\"posted\": %s}\n", Bool(posted).c_str());
  return posted ? 0 : 1;
}

int SystemText(const char* number) {
  wchar_t text[512] = {};
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(std::strtoul(number, nullptr, 10)), 0, text, 512, nullptr);
  std::printf("{\"text\": %s}\n", Quoted(std::wstring(text)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "form") return Form();
  if (command == "menus") return Menus();
  if (command == "menu-items") return MenuItems();
  if (command == "boxes") return Boxes();
  if (command == "tips") return Tips();
  if (command == "windows") return Windows();
  if (command == "minimise") return Minimise();
  if (command == "system-text" && argc > 2) return SystemText(argv[2]);
  std::fputs(
      "usage: vesperon_inspect form|menus|menu-items|boxes|tips|windows|minimise|"
      "system-text N\n",
      stderr);
  return 2;
}
