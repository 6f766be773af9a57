// The program's start and end, between the application object's creation and the exit code.
#pragma once

class TApplication;

// Creates the main window (FormCreate runs inside), runs the event loop until the application is
// terminated, destroys the window (FormDestroy runs first) and returns the exit code, 0.
int RunProgram(TApplication& application);
