"""What a user sees of synchronization and the countdown, scenario by scenario: a run from the
menu bar over bad and good servers, a run where every server is bad, forged replies, and the
hourly run when the countdown reaches 0. Each function takes a Session (harness/session.py) and
raises AssertionError at the first check that does not hold."""
import re
import time

from harness.poll import WaitTimeout, read_until
from scenario_helpers import (FAILURE_TEXT, SUCCESS_PREFIX, ClockLogWatch, _clock_set_after_run,
                              _panel1_starting, countdown_value, program_wait, progress_panel,
                              show_by_double_click, showing, status_panels,
                              synchronize_from_menu_bar)


def scenario_05_synchronize(session):
    silent = session.fake_server(0, "silent")
    li3 = session.fake_server(1, "li3")
    chrony = session.chronyd(2, faketime="+10s")
    session.note(f"chronyd under libfaketime +10s reads {chrony.offset():+.3f} s against this machine")
    session.write_server_list([("Silent", silent.address), ("Leap 3", li3.address),
                               ("chronyd +10 s", chrony.address)])
    program = session.start_program()
    show_by_double_click(session, program)
    watch = ClockLogWatch(program.clock_log)
    try:
        clicked = synchronize_from_menu_bar(session, program)
        entry, ahead, elapsed = _clock_set_after_run(session, program, watch, clicked, 25.0)
    finally:
        watch.stop()
    session.check(abs(ahead - 10.0) <= 0.020,
                  f"the clock was set {ahead:+.4f} s from the real time (10 s ahead, within 20 ms)")
    session.note(f"guard: {entry['call']}, CAP_SYS_TIME effective: {entry['effective']}")
    panel = program_wait(program, lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                         "the success text in panel 1")
    session.shot("synchronized")
    shown = re.match(r"^New synchronized time is: .+ (\d{1,2}):(\d{2}):(\d{2})( \S+)?$", panel)
    session.check(shown is not None, f"panel 1 reads {panel!r}")
    # The guard turned the clock set into a no-op, so the text shows this machine's own time.
    hours, minutes, seconds = (int(g) for g in shown.groups()[:3])
    now = time.localtime()
    apart = abs((hours % 12 * 3600 + minutes * 60 + seconds) -
                (now.tm_hour % 12 * 3600 + now.tm_min * 60 + now.tm_sec))
    session.check(min(apart, 43200 - apart) <= 5,
                  f"the time in it is the clock's time after the run ({apart} s from now)")
    # A server that never answers writes its request's line with nothing after it that the run
    # waits for (the leap-3 server writes its line before it replies): it is read until there.
    asked = read_until(lambda: (len(silent.requests()), len(li3.requests())),
                       lambda counts: counts[0] >= 1, 5.0)
    session.check(asked == (1, 1),
                  f"the silent and the leap-3 server were asked once each {asked}")
    cost = li3.requests()[0] - silent.requests()[0]
    session.check(9.9 <= cost <= 11.0, f"the silent server cost {cost:.2f} s of the run")
    session.check(9.5 <= elapsed <= 13.0, f"the run took {elapsed:.2f} s from the click")
    tree = program.a11y_tree()
    session.check(not showing(progress_panel(tree)), "\"Synchronizing...\" is hidden again")


def scenario_06_all_bad(session):
    servers = [session.fake_server(0, "silent"), session.fake_server(1, "stratum0"),
               session.fake_server(2, "zero-transmit")]
    session.write_server_list([(s.mode, s.address) for s in servers])
    program = session.start_program()
    show_by_double_click(session, program)
    clicked = synchronize_from_menu_bar(session, program)
    program_wait(program, lambda: _panel1_starting(program, FAILURE_TEXT), 25.0,
                 "the failure text in panel 1")
    elapsed = time.monotonic() - clicked
    session.shot("failed")
    panels = status_panels(program.a11y_tree())
    session.check(panels[1] == FAILURE_TEXT, f"panel 1 reads {panels[1]!r}")
    session.check(program.clock_log.entries() == [], "the guard recorded no clock set")
    # The silent server's line is read until there, as in scenario 5; the others write theirs
    # before they reply.
    counts = read_until(lambda: [len(s.requests()) for s in servers],
                        lambda counts: counts[0] >= 1, 5.0)
    session.check(counts == [1, 1, 1], f"each server was asked once ({counts})")
    session.note(f"the run took {elapsed:.2f} s from the click")


def scenario_07_forged(session):
    genuine_offset = 20.0
    server = session.fake_server(0, "forge", offset=genuine_offset, forge_from_index=5)
    session.write_server_list([("Forged first", server.address)])
    program = session.start_program()
    session.wait_icon(program)
    watch = ClockLogWatch(program.clock_log)
    try:
        # This run comes from the icon menu's "Synchronize !", with the window hidden.
        menu = session.right_press_icon(program, "icon-menu")
        session.release_right_button()
        menu.choose("Synchronize")
        clicked = time.monotonic()
        entry, ahead, elapsed = _clock_set_after_run(session, program, watch, clicked, 15.0)
    finally:
        watch.stop()
    session.check(abs(ahead - genuine_offset) <= 0.050,
                  f"the genuine time was set: {ahead:+.4f} s from the real time (the genuine "
                  f"server is {genuine_offset:+.0f} s, the forgeries +320 s and +620 s)")
    # The server writes each reply's line just after sending it: the genuine reply can be
    # taken, and the clock set, before its line is there.
    sent = read_until(server.sent, lambda lines: len(lines) >= 3, 5.0)
    session.check(len(server.requests()) == 1 and len(sent) == 3 and
                  sent[0].startswith("forged-source") and sent[1] == "wrong-originate" and
                  sent[2] == "genuine",
                  f"the server was asked once and sent, in this order: {sent}")
    show_by_double_click(session, program)
    panel = program_wait(program, lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                         "the success text in panel 1")
    session.shot("synchronized")
    session.note(f"panel 1 reads {panel!r}")


# The hour of scenario 9 passes on an accelerated clock: libfaketime runs the program's clocks,
# and the waits it computes from them, HOURLY_RATE times too fast. That shortens the limits inside
# a run by as much: the reply's 10 s and the clock helper's 5 s. At 500 times the helper had 10 ms
# of real time to start, set and answer, which a busy machine exceeds (seen: the guard logged the
# set, and the program, having given up, showed the failure text), and the program, ticking 500
# times a second, took 40 % of a core even at rest. At 100 times the helper has 50 ms, the program
# takes 8 %, and the hour lasts 36 s.
HOURLY_RATE = 100
COUNTDOWN_TICKS = 3600  # the countdown's start; the run comes at the tick after it reaches 0
# What a wait for the countdown allows beyond its ticks: one reading of the accessibility tree,
# which a busy machine can stretch to seconds, and a run's own limits (15 s of program time).
READING_SLACK = 5.0


def wait_for_ticks(program, condition, ticks, rate, what, describe):
    """Waits for what `ticks` more ticks of the countdown bring. A tick comes every 1/rate s of
    real time when the program keeps up; the deadline allows each twice that. describe() tells,
    on a timeout, how far the countdown got."""
    limit = 2.0 * ticks / rate + READING_SLACK
    try:
        return program_wait(program, condition, limit, what)
    except WaitTimeout as error:
        raise WaitTimeout(f"{error}: {ticks} ticks at {rate} a second; {describe()}") from None


def scenario_09_hourly(session):
    chrony = session.chronyd(0)
    session.write_server_list([("chronyd", chrony.address)])
    rate = HOURLY_RATE
    program = session.start_program(faketime=f"+0 x{rate}")
    show_by_double_click(session, program)  # the countdown is read from the shown window
    samples = []  # (monotonic, panel 0 value, clock sets so far)

    def sample():
        # A reading is placed before or after the run by the guard's log around it; one that
        # the run overlapped is not kept.
        sets = len(program.clock_log.entries())
        value = countdown_value(program.a11y_tree())
        if value is not None and len(program.clock_log.entries()) == sets:
            samples.append((time.monotonic(), value, sets))
        return len(program.clock_log.entries())

    def progress():
        if len(samples) < 2:
            return f"{len(samples)} readings of the countdown"
        (t0, v0, s0), (t1, v1, s1) = samples[0], samples[-1]
        return (f"the countdown read {v0} (sets {s0}) and {t1 - t0:.1f} s later {v1} (sets {s1}); "
                f"panels {_panels(program)}")
    watch = ClockLogWatch(program.clock_log)
    try:
        # The first reading, which the accessibility reader can take seconds to give on a busy
        # machine, is due before the run: within the hour's ticks.
        wait_for_ticks(program, lambda: sample() >= 1 or samples, COUNTDOWN_TICKS, rate,
                       "a reading of the countdown", progress)
        session.check(samples and samples[0][2] == 0,
                      f"the countdown was read before the run ({samples[:1]})")
        first = samples[0][1]
        wait_for_ticks(program, lambda: sample() >= 1, first + 1, rate, "the automatic run",
                       progress)
        wait_for_ticks(program,
                       lambda: sample() >= 1 and samples[-1][2] >= 1 and samples[-1][1] < 2500,
                       COUNTDOWN_TICKS - 2500, rate,
                       "the countdown to run on after the automatic run", progress)
    finally:
        watch.stop()
    set_at_real = watch.seen[0][1]
    before = [v for _, v, sets in samples if sets == 0]
    after = [v for _, v, sets in samples if sets >= 1]
    counted = [(t, v) for t, v, sets in samples if sets == 0]
    pace = (counted[0][1] - counted[-1][1]) / max(counted[-1][0] - counted[0][0], 1e-3)
    session.note(f"countdown samples before the run: {before[:3]} ... {before[-3:]}; "
                 f"after: {after[:3]} ... {after[-3:]}; before the run it fell {pace:.0f} a "
                 f"second ({rate} when the program keeps up)")
    session.check(all(a >= b for a, b in zip(before, before[1:])) and before[-1] <= 600,
                  f"before the run the countdown fell steadily to {before[-1]}")
    session.check(after[0] >= 3000 and all(a >= b for a, b in zip(after, after[1:])),
                  f"the countdown restarted ({after[0]} just after the run) and runs on")
    entries = program.clock_log.entries()
    session.check(len(entries) == 1, f"exactly one automatic run set the clock ({len(entries)})")
    # The program's own clock runs many times too fast, so by now it is about an hour ahead;
    # the exchange's round trip, stretched as much, is the only error left (seconds).
    session.check(abs(entries[0]["time"] - set_at_real) < 30.0,
                  f"it set the server's time ({entries[0]['time'] - set_at_real:+.2f} s from this "
                  f"machine's clock; the program's own clock ran {rate} times too fast)")
    # The run writes its outcome to panel 1 before it gives the event loop back; the readings
    # above came after that, so this is the run's outcome, read until the tree gives it.
    panel = program_wait(program, lambda: (_panels(program) or [None, None])[1], 10.0,
                         "the outcome in panel 1")
    session.check(panel.startswith(SUCCESS_PREFIX),
                  f"panel 1 reads {panel!r}" + (
                      f" (the helper set the clock, so the program gave up on its answer: it "
                      f"waits 5 s of its own time for it, {5000 / rate:.0f} ms of real time here)"
                      if panel == FAILURE_TEXT else ""))
    session.shot("after-run")


def _panels(program):
    tree = program.a11y_tree()
    return status_panels(tree) if tree else None


SCENARIOS = {
    5: ("synchronize", scenario_05_synchronize),
    6: ("all-bad", scenario_06_all_bad),
    7: ("forged", scenario_07_forged),
    9: ("hourly", scenario_09_hourly),
}
