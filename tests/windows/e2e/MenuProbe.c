/* Loaded into the program's process by the inspector (Inspector.cpp, menu-items): wine answers
 * questions about a menu only in the process that made it. ReadMenu runs on a thread of its own
 * there while the menu's owner goes on with the menu open. Plain C, so that it needs no runtime
 * library beside the program. */
#include <windows.h>

struct MenuReading { /* as Inspector.cpp has it */
  HMENU menu;
  int count;
  UINT states[16];
  WCHAR texts[16][64];
};

__declspec(dllexport) DWORD WINAPI ReadMenu(void* parameter) {
  struct MenuReading* reading = (struct MenuReading*)parameter;
  reading->count = GetMenuItemCount(reading->menu);
  for (int i = 0; i < reading->count && i < 16; ++i) {
    reading->states[i] = GetMenuState(reading->menu, (UINT)i, MF_BYPOSITION);
    GetMenuStringW(reading->menu, (UINT)i, reading->texts[i], 64, MF_BYPOSITION);
  }
  return 0;
}
