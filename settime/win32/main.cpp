// vesperon-settime.exe: the clock service (Service.h), and the verb the installer runs.
//
//   vesperon-settime.exe                 run as the service (the service manager starts it so)
//   vesperon-settime.exe add-member USER make the local group Vesperon if it is missing, and put
//                                        USER in it (the installer runs this for its user)
#include "Service.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"add-member") == 0) return AddClockGroupMember(argv[2]);
  if (argc != 1) {
    std::fputs("usage: vesperon-settime.exe [add-member USER]\n", stderr);
    return 2;
  }
  if (!RunClockService()) {
    std::fputs("vesperon-settime: this is the clock service; the service manager starts it\n",
               stderr);
    return 1;
  }
  return 0;
}
