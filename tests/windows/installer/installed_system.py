"""The installed system as the install test reads it from outside the wine session: the prefix's
files, the registry through wine's reg, the service manager, shell links and folders through the
probe program (InstallProbe.cpp), and the session's Linux processes."""
import os

from wine_session import Failed

INSTALL_DIR = "C:\\Program Files\\Vesperon"
INSTALLED = ["LICENSE", "LICENSE.OpenSSL.txt", "LICENSE.nettle-GPLv3.txt", "LICENSE.nettle.txt",
             "ntpservlist.ini", "vesperon-query.exe", "vesperon-settime.exe", "vesperon.exe"]
PROGRAM = INSTALL_DIR + "\\vesperon.exe"
SERVICE = "vesperon-settime"
RUN_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
EVENT_SOURCE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesperon"
PRODUCTS_KEY = "HKLM\\Software\\Classes\\Installer\\Products"
SERVICE_RUNNING = "4"


def dos_path(path):
    """A Linux path as wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


class System:
    """The prefix as the test reads it: files, the registry, the probe's answers."""

    def __init__(self, wine, tree):
        self.wine = wine
        self.probe = os.path.join(tree, "bin", "vesperon_install_probe.exe")
        self.drive_c = os.path.join(wine.env["WINEPREFIX"], "drive_c")

    def unix_path(self, path):
        assert path[:3].upper() == "C:\\", path
        return os.path.join(self.drive_c, *path[3:].split("\\"))

    def ask(self, *args):
        """The probe's facts, or None when it says there is no such thing (status 3)."""
        try:
            text = self.wine.run(self.probe, *args)
        except Failed as failure:
            if "exited with 3" in str(failure):
                return None
            raise
        return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)

    def values(self, key):
        """A registry key's values as {name: (type, data)}, or None when the key is missing."""
        try:
            text = self.wine.run("reg.exe", "query", key)
        except Failed:
            return None
        values = {}
        for line in text.splitlines():
            parts = line.strip().split(None, 2) if line.startswith("    ") else []
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def subkeys(self, key):
        text = self.wine.run("reg.exe", "query", key)
        prefix = key.upper() + "\\"
        full = [line.strip() for line in text.splitlines()
                if line.strip().upper().replace("HKEY_LOCAL_MACHINE", "HKLM").startswith(prefix)]
        return [name.rsplit("\\", 1)[1] for name in full]

    def vesperon_entries(self):
        """The entries of the list of installed programs that are called Vesperon."""
        entries = []
        for code in self.subkeys(UNINSTALL_KEY):
            values = self.values(f"{UNINSTALL_KEY}\\{code}") or {}
            if values.get("DisplayName", ("", ""))[1] == "Vesperon":
                entries.append(code)
        return entries

    def session_processes(self, name):
        """Linux pids of this prefix's processes whose command line names `name`."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if f"WINEPREFIX={self.wine.env['WINEPREFIX']}".encode() not in \
                            environ.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    if name.encode() in cmdline.read():
                        found.append(int(pid))
            except OSError:  # gone meanwhile, or not ours to read
                continue
        return found

    def guard_in(self, pid):
        """Whether the clock guard is mapped in process `pid`; False for one that is gone."""
        guard = os.path.basename(self.wine.env["LD_PRELOAD"])
        try:
            with open(f"/proc/{pid}/maps") as maps:
                return any(line.rstrip().endswith(guard) for line in maps)
        except OSError:
            return False


def packed_guid(code):
    """The installer's packed form of a GUID, as its registry keys are named."""
    fields = code.strip("{}").split("-")
    swapped = "".join(pair[1] + pair[0] for pair in
                      (field[i:i + 2] for field in fields[3:] for i in range(0, len(field), 2)))
    return fields[0][::-1] + fields[1][::-1] + fields[2][::-1] + swapped
