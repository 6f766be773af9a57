# The window framework over Win32 and the tray unit on it.
