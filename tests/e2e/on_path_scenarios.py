"""The shipped server list against someone on the network path, in the window's run: the real
program with the repository's ntpservlist.ini, its names mapped to loopback addresses in a
namespace of the run's own (in-shipped-names-namespace.sh), a forger answering on the plain
rows' addresses, and, when the scenario lets the authenticated servers be reached, chronyd
serving Network Time Security for the nts:// names with the one certificate the namespace
trusts."""
import os
import socket
import time

from harness.ntp import Chronyd, FakeServer, NTS_KE_PORT
from harness.poll import read_until, stays, wait_for
from scenario_helpers import (FAILURE_TEXT, SUCCESS_PREFIX, list_rows, progress_panel,
                              show_by_double_click, showing, status_panels,
                              synchronize_from_menu_bar)

HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPED_LIST = os.path.join(os.path.dirname(os.path.dirname(HERE)), "ntpservlist.ini")
NAMESPACE_SCRIPT = os.path.join(HERE, "in-shipped-names-namespace.sh")

AUTHENTICATED_NAMES = ("time.cloudflare.com", "nts.netnod.se", "ptbtime1.ptb.de")
PLAIN_NAMES = ("time.cloudflare.com", "time.nist.gov")
FORGED_AHEAD = 365 * 86400.0  # seconds: the forgers' clock, a year ahead of this machine's
# The forger holds UDP 123 of the address time.cloudflare.com maps to, for the plain row of that
# name; chronyd, whose key exchange listens on the same address, serves its authenticated time
# on this port instead and names it in the key exchange (RFC 8915 port negotiation).
CHRONYD_NTP_PORT = 1123
RUN_LIMIT = 25.0  # seconds from the click to the run's outcome: a row's 10 s, and more


# --- where the shipped list may be used ---------------------------------------------------------

def shipped_names():
    """Each of the shipped list's names with its address, once it is certain that this process
    runs where that list may be used: a network with loopback alone, and names looked up in a
    hosts file alone that maps each of them to loopback. Raises before the program is started
    otherwise."""
    interfaces = [name for _, name in socket.if_nameindex()]
    if os.environ.get("VESPERON_E2E_NAMESPACE") != "1" or interfaces != ["lo"]:
        raise AssertionError(f"not in a network namespace with loopback only (interfaces "
                             f"{interfaces}): run through {NAMESPACE_SCRIPT}")
    with open("/etc/nsswitch.conf") as conf:
        hosts = [line.split() for line in conf if line.split()[:1] == ["hosts:"]]
    if hosts != [["hosts:", "files"]]:
        raise AssertionError(f"names are not looked up in the hosts file alone: {hosts}")
    names = {name: socket.gethostbyname(name) for name in AUTHENTICATED_NAMES + PLAIN_NAMES}
    if not all(address.startswith("127.") for address in names.values()):
        raise AssertionError(f"a name of the shipped list is not on loopback: {names}")
    return names


def shipped_rows():
    """The shipped list as (name, address) pairs, and the line ending it is written with."""
    with open(SHIPPED_LIST, newline="") as shipped:
        text = shipped.read()
    ending = "\r\n" if "\r\n" in text else "\n"
    lines = text.split(ending)
    if lines and lines[-1] == "":
        lines.pop()
    return list(zip(lines[0::2], lines[1::2])), ending


def write_rows(session, rows, ending):
    with open(os.path.join(session.folder, "ntpservlist.ini"), "w", newline="") as out:
        out.write("".join(f"{name}{ending}{address}{ending}" for name, address in rows))


def copy_shipped_list(session):
    with open(SHIPPED_LIST, "rb") as shipped:
        content = shipped.read()
    with open(os.path.join(session.folder, "ntpservlist.ini"), "wb") as out:
        out.write(content)


def listed(program, expected, timeout=5.0):
    """The rows the window lists, read until they are the expected ones or timeout has passed
    (the tree can lag behind the window's first showing)."""
    def rows():
        try:
            tree = program.a11y_tree()
        except RuntimeError:
            return None
        return list_rows(tree)[1] if tree else None
    return read_until(rows, lambda shown: shown == expected, timeout, interval=0.1)


def key_exchange_refused(address):
    try:
        socket.create_connection((address, NTS_KE_PORT), timeout=1.0).close()
    except ConnectionRefusedError:
        return True
    return False


# --- the run as the window shows it and the guard records it -----------------------------------

def clock_log_lines(program):
    """Every line of the guard's log: clock-setting calls and the helper's audit lines."""
    try:
        with open(program.clock_log.path) as log:
            return [line.rstrip("\n") for line in log]
    except FileNotFoundError:
        return []


def panel_1_and_busy(program):
    """Panel 1's text and whether "Synchronizing..." shows; (None, None) while the tree is not
    there to read."""
    try:
        tree = program.a11y_tree()
    except RuntimeError:  # the reader gave up while the run held the window
        tree = None
    panels = status_panels(tree) if tree else None
    return (panels[1], showing(progress_panel(tree))) if panels else (None, None)


def synchronize_until(session, program, outcome):
    """Chooses "Synchronize" in the menu bar and reads panel 1 until outcome(text) holds with
    "Synchronizing..." hidden again, or the run is seen over with another text there, or
    RUN_LIMIT has passed. Returns the last text read and the seconds from the click."""
    before, _ = panel_1_and_busy(program)
    clicked = synchronize_from_menu_bar(session, program)

    def over(reading):
        text, busy = reading
        return text is not None and not busy and (outcome(text) or text not in ("", before))
    text, _ = read_until(lambda: panel_1_and_busy(program), over, RUN_LIMIT, interval=0.1)
    return text, time.monotonic() - clicked


def synchronized(text):
    return text is not None and text.startswith(SUCCESS_PREFIX)


def nobody_asked(servers):
    return all(not server.requests() for server in servers)


def check_one_set(session, program, before, ahead, tolerance, source):
    """The guard records one clock set more than `before`, and no other for a second, at `ahead`
    seconds from this machine's real time at the call (within tolerance)."""
    entries = wait_for(lambda: program.clock_log.entries()[before:], RUN_LIMIT,
                       "a clock set in the guard's log")
    session.check(stays(lambda: len(program.clock_log.entries()) == before + 1, 1.0),
                  "the guard recorded exactly one clock set, and no other a second later")
    entry = entries[0]
    offset = entry["time"] - entry["real"]
    session.check(abs(offset - ahead) <= tolerance,
                  f"the clock was set {offset:+.3f} s from the real time: {source} "
                  f"({ahead:+.0f} s, within {tolerance} s)")
    session.note(f"guard: {entry['call']}, CAP_SYS_TIME effective: {entry['effective']}")


# --- the scenario -------------------------------------------------------------------------------

def scenario_17_shipped_list_on_path(session):
    """The shipped list, someone on the path forging the plain rows' replies a year ahead:
    with the key-exchange port closed the run fails and the helper is never asked; with the
    authenticated servers reachable the time is theirs; with a plain row moved to the top, that
    row is asked first, as in a list without nts:// rows, and the forger's time is set."""
    names = shipped_names()
    session.note(f"the namespace maps {names}")
    rows, ending = shipped_rows()
    session.check([address for _, address in rows] ==
                  [f"nts://{name}" for name in AUTHENTICATED_NAMES] + list(PLAIN_NAMES),
                  f"the shipped list is the three nts:// rows, then the plain ones ({rows})")
    forgers = {name: FakeServer(session.processes, session.run_dir, names[name], "good",
                                FORGED_AHEAD) for name in PLAIN_NAMES}

    # 1. Whoever can forge can drop: nothing answers on TCP 4460 of the nts:// rows' addresses.
    session.check(all(key_exchange_refused(names[name]) for name in AUTHENTICATED_NAMES),
                  "TCP 4460 is closed on every address the nts:// names map to")
    copy_shipped_list(session)
    program = session.start_program()
    show_by_double_click(session, program)
    session.check(listed(program, rows) == rows, "the window lists the shipped rows")
    panel, took = synchronize_until(session, program, lambda text: text == FAILURE_TEXT)
    session.shot("ke-closed")
    session.check(panel == FAILURE_TEXT, f"key exchange refused: panel 1 reads {panel!r} "
                                         f"({took:.2f} s from the click)")
    session.check(stays(lambda: clock_log_lines(program) == [], 1.0),
                  "the helper was never asked: the guard's log stays empty a second after the run "
                  f"({clock_log_lines(program)})")
    session.check(stays(lambda: nobody_asked(forgers.values()), 1.0),
                  f"the forgers on {sorted(f.address for f in forgers.values())} were never asked")

    # 2. The authenticated servers reachable: chronyd on the first nts:// row's address.
    key, certificate = (os.path.join(os.environ["VESPERON_SHIPPED_NAMES_DIR"], name)
                        for name in ("server.key", "server.pem"))
    chrony = Chronyd(session.processes, session.run_dir, session.config.chrony_dir,
                     names[AUTHENTICATED_NAMES[0]], port=CHRONYD_NTP_PORT,
                     nts=(key, certificate))
    session.note(f"chronyd serves NTS on {chrony.address}:{NTS_KE_PORT}, its time on port "
                 f"{chrony.port}, {chrony.offset():+.4f} s from this machine's clock")
    panel, took = synchronize_until(session, program, synchronized)
    session.shot("authenticated")
    session.check(synchronized(panel), f"authenticated servers reachable: panel 1 reads "
                                       f"{panel!r} ({took:.2f} s from the click)")
    check_one_set(session, program, 0, 0.0, 0.5, "chronyd's time, not the forgers'")
    session.check(stays(lambda: nobody_asked(forgers.values()), 1.0),
                  "the forgers were never asked")
    chrony.stop()
    session.check(key_exchange_refused(chrony.address), "chronyd stopped: TCP 4460 closed again")
    status = session.processes.stop(program.proc)
    session.note(f"the program ended with status {status}")

    # 3. A plain row first is the list's owner's choice: it is asked before any nts:// row.
    cloudflare = next(row for row in rows if row[1] == PLAIN_NAMES[0])
    plain_first = [cloudflare] + [row for row in rows if row != cloudflare]
    write_rows(session, plain_first, ending)
    before = len(program.clock_log.entries())
    program = session.start_program()
    show_by_double_click(session, program)
    shown = listed(program, plain_first)
    session.check(shown == plain_first, f"the window lists {cloudflare} first, then the rest "
                                        f"as shipped ({shown})")
    panel, took = synchronize_until(session, program, synchronized)
    session.shot("plain-first")
    session.check(synchronized(panel), f"plain row first: panel 1 reads {panel!r} "
                                       f"({took:.2f} s from the click)")
    check_one_set(session, program, before, FORGED_AHEAD, 1.0, "the forger's time")
    asked = read_until(lambda: [len(forgers[name].requests()) for name in PLAIN_NAMES],
                       lambda counts: counts[0] >= 1, 5.0)
    session.check(asked == [1, 0], f"the forger of the first row was asked once, the other not "
                                   f"({dict(zip(PLAIN_NAMES, asked))})")


scenario_17_shipped_list_on_path.namespace = NAMESPACE_SCRIPT


SCENARIOS = {
    17: ("shipped-list-on-path", scenario_17_shipped_list_on_path),
}
