// The program's start and end, between the application object's creation and the exit code.
#pragma once

class TApplication;

// What the installation's Start-menu shortcut and login entry start the program with.
inline constexpr char kInstalledArgument[] = "--installed";

// Started with kInstalledArgument first, the program moves to the folder of the server list it
// is to read: the user's own when there is one, else the installation's (StartFolder.h). It runs
// before anything else: the list is read from the current folder. Started any other way, the
// program stays in the folder it was started in.
void ChooseStartFolder(int argc, char** argv);

// Creates the main window (FormCreate runs inside), runs the event loop until the application is
// terminated, destroys the window (FormDestroy runs first) and returns the exit code, 0.
int RunProgram(TApplication& application);
