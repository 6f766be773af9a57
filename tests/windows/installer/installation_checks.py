"""What an installation of the package holds, and what its removal leaves, as the install test
checks them (run_installer.py)."""
import os
import subprocess

from harness.poll import read_until, wait_for
from installed_system import (EVENT_SOURCE_KEY, INSTALL_DIR, INSTALLED, PRODUCTS_KEY,
                              PROGRAM, RUN_KEY, SERVICE, SERVICE_RUNNING, UNINSTALL_KEY,
                              packed_guid)
from wine_session import check


def check_files(system, package, source_dir):
    folder = system.unix_path(INSTALL_DIR)
    listed = sorted(os.listdir(folder))
    check(listed == INSTALLED, f"{INSTALL_DIR} holds {listed}")
    for name in INSTALLED:
        original = (os.path.join(source_dir, name) if name in ("LICENSE", "ntpservlist.ini")
                    else os.path.join(package.staging, name))
        with open(original, "rb") as a, open(os.path.join(folder, name), "rb") as b:
            check(a.read() == b.read(), f"{name} is the package's ({os.path.basename(original)} "
                  f"from {os.path.dirname(original)})")
    for name in (n for n in INSTALLED if n.endswith(".exe")):
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", os.path.join(folder, name)],
                                 check=True, capture_output=True, text=True).stdout
        check(".debug_" not in headers, f"{name} is stripped")


def check_service(system):
    facts = wait_for(lambda: (lambda f: f if f and f.get("state") == SERVICE_RUNNING else None)(
        system.ask("service", SERVICE)), 20.0, f"the service {SERVICE} to run")
    # Windows Installer writes the path quoted; wine's leaves it bare.
    binary = facts["binary"].strip('"')
    check((facts["type"], facts["start"], binary, facts["account"]) ==
          ("16", "2", INSTALL_DIR + "\\vesperon-settime.exe", "NT AUTHORITY\\LocalService"),
          f"{SERVICE}: own process (type {facts['type']}), auto start ({facts['start']}), "
          f"{facts['binary']}, as {facts['account']}")
    check((facts["display"], facts["description"]) ==
          ("Vesperon clock", "Sets the clock for the members of the group Vesperon"),
          f"{SERVICE}: \"{facts['display']}\", \"{facts['description']}\"")
    wait_for(lambda: system.session_processes("vesperon-settime.exe"), 10.0,
             "the service's process")
    # A service process that a restart replaced may take a moment to go, and a new one to have
    # its libraries mapped: the processes are read until one is left, with the guard in it.
    pids = read_until(lambda: system.session_processes("vesperon-settime.exe"),
                      lambda found: len(found) == 1 and system.guard_in(found[0]), 5.0)
    check(len(pids) == 1 and system.guard_in(pids[0]),
          f"{SERVICE} runs (state {facts['state']}), Linux pid {pids}, with the clock guard")
    return pids[0]


def shortcut_path(system):
    """Where the Start-menu shortcut is: everyone's programs folder, or the user's where wine
    puts a per-machine package's shortcuts."""
    folders = system.ask("folders")
    for folder in ("common_programs", "programs"):
        path = folders[folder] + "\\Vesperon.lnk"
        if os.path.exists(system.unix_path(path)):
            return folder, path
    return None, None


def check_shortcut(system):
    folder, path = shortcut_path(system)
    check(path is not None, f"the Start menu holds Vesperon.lnk ({folder}: {path})")
    link = system.ask("shortcut", path)
    check((link["target"], link["arguments"], link["folder"].rstrip("\\")) ==
          (PROGRAM, "--installed", INSTALL_DIR),
          f"the shortcut starts {link['target']} {link['arguments']} in {link['folder']}")
    check(os.path.exists(system.unix_path(link["icon"])), f"its icon {link['icon']} is there")
    return path


def check_login_entry(system):
    entry = (system.values(RUN_KEY) or {}).get("Vesperon")
    expected = f"\"{PROGRAM}\" --installed"
    check(entry == ("REG_SZ", expected), f"{RUN_KEY} value Vesperon is {entry}")
    return expected


def check_programs_entry(system, package):
    entries = system.vesperon_entries()
    check(entries == [package.product_code],
          f"the list of installed programs holds one Vesperon, {entries}")
    values = system.values(f"{UNINSTALL_KEY}\\{package.product_code}")
    shown = {name: values.get(name, ("", ""))[1] for name in
             ("DisplayVersion", "Publisher", "NoModify", "UninstallString")}
    check(shown["DisplayVersion"] == package.version and
          shown["Publisher"] == "The Vesperon developers" and shown["NoModify"] == "0x1",
          f"its entry: {shown}")
    icon = system.values(f"{PRODUCTS_KEY}\\{packed_guid(package.product_code)}") or {}
    icon_file = icon.get("ProductIcon", ("", ""))[1]
    check(icon_file.endswith("vesperon.ico") and os.path.exists(system.unix_path(icon_file)),
          f"the product's icon is {icon_file}")


def check_event_source(system):
    values = system.values(EVENT_SOURCE_KEY) or {}
    message_file = values.get("EventMessageFile", ("", ""))[1]
    check(message_file == INSTALL_DIR + "\\vesperon-settime.exe" and
          values.get("TypesSupported") == ("REG_DWORD", "0x7"),
          f"the Event Log source Vesperon: {values}")


def check_group_step(log_path):
    """The group step comes after the service is installed and before it starts, each time the
    log shows them. wine's netapi32 takes any local group request as done without keeping a
    group, so the step's outcome cannot be looked at here."""
    steps = ("InstallServices", "AddInstallingUser", "StartServices")
    with open(log_path, "rb") as log:
        lines = log.read().decode("utf-8", errors="replace").splitlines()
    order = [step for line in lines if line.startswith("Action start")
             for step in steps if line.endswith(f": {step}.")]
    check(order and order == list(steps) * (len(order) // 3),
          f"the installation runs {', '.join(steps)} in that order ({order})")


def check_installed(system, package, source_dir):
    """The installation's parts; the shortcut's path, the login entry's command line and the
    service's process."""
    check_files(system, package, source_dir)
    service = check_service(system)
    shortcut = check_shortcut(system)
    login = check_login_entry(system)
    check_programs_entry(system, package)
    check_event_source(system)
    return shortcut, login, service


def check_removed(system, product_code, own_list, own_bytes):
    folder = system.unix_path(INSTALL_DIR)
    check(not os.path.exists(folder), f"{INSTALL_DIR} is gone")
    check(wait_for(lambda: system.ask("service", SERVICE) is None, 20.0, "the service to go"),
          f"{SERVICE} is no longer registered")
    check(wait_for(lambda: not system.session_processes("vesperon-settime.exe"), 20.0,
                   "the service's process to end"), "its process has ended")
    check(shortcut_path(system)[1] is None, "the Start menu holds no Vesperon.lnk")
    check("Vesperon" not in (system.values(RUN_KEY) or {}), "the login entry is gone")
    check(system.vesperon_entries() == [] and
          system.values(f"{UNINSTALL_KEY}\\{product_code}") is None,
          "the list of installed programs holds no Vesperon")
    check(system.values(EVENT_SOURCE_KEY) is None, "the Event Log source is gone")
    with open(own_list, "rb") as kept:
        check(kept.read() == own_bytes, f"the user's own list {own_list} is untouched")
