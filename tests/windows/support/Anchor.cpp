// Keeps a wine session up while the Windows tests run, so that each test program starts in a
// fraction of a second; the harness ends it by its process id.
#include <windows.h>

int main() {
  for (;;) ::Sleep(INFINITE);
}
