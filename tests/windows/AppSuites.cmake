# The main window, the server list, the run and the time text, built for Windows.
