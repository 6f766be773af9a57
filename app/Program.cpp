/*
 * Sets the start folder from the command line, then creates, runs and tears down the main window
 * around the event loop.
 */
#include "Program.h"

#include "Application.h"
#include "ServerList.h"
#include "StartFolder.h"
#include "Unit1.h"

#include <memory>
#include <string_view>

void ChooseStartFolder(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != kInstalledArgument) return;
  EnterListFolder(kServerListFileName);
}

int RunProgram(TApplication& application) {
  application.SetVersion(VESPERON_VERSION);
  application.SetIcon("vesperon.ico");

  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  // The first window created is the main window: closing it ends the program.
  if (application.MainForm() == nullptr) application.SetMainForm(form.get());
  application.Run();

  // The window is destroyed first, then Form1 and the main-form slot are cleared.
  form.reset();
  Form1 = nullptr;
  application.SetMainForm(nullptr);
  return 0;
}
