/*
 * Hands out one process-wide TApplication: an existing Application is reused, otherwise the
 * toolkit is prepared and one is made and never deleted.
 */
#include "TestApplication.h"

namespace gui_testing {

TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vesperon_gui_tests";
  static char* argv[] = {name, nullptr};
  static TApplication* application = [] {
    if (Application != nullptr) return Application;
    PrepareTestToolkit();
    return new TApplication(argc, argv);
  }();
  return *application;
}

}  // namespace gui_testing
