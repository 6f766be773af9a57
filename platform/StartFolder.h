// The folder an installed program starts in. The program reads its server list from the current
// folder; started from its installation (the Start menu, the login entry), a user's own copy
// comes before the one installed with it, so that a user needs no rights over the installation's
// folder to choose servers.
#pragma once

#include <string>

// Makes the current folder the program's folder among the user's own settings when that holds a
// file called name: %APPDATA%\Vesperon on Windows, ${XDG_CONFIG_HOME:-$HOME/.config}/vesperon on
// Linux. Else the folder the installation keeps the shipped file in: the executable's own folder
// on Windows, share/vesperon beside the executable's folder (bin/) on Linux. A folder called name
// is not such a file. Returns the folder now current (UTF-8), or an empty string when the chosen
// folder could not be entered, and the current folder is then as it was.
std::string EnterListFolder(const std::string& name);
