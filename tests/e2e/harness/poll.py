"""Bounded waits. Every wait in the harness is a poll on a condition with a deadline."""
import time


class WaitTimeout(AssertionError):
    pass


def wait_for(condition, timeout, what, interval=0.05):
    """Calls condition() until it returns something truthy; returns that value.

    Raises WaitTimeout naming `what` once `timeout` seconds (monotonic) have passed.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # a condition may fail while things settle
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise WaitTimeout(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


def stays(condition, duration, interval=0.1):
    """True when condition() holds at every check during `duration` seconds."""
    deadline = time.monotonic() + duration
    while True:
        if not condition():
            return False
        if time.monotonic() >= deadline:
            return True
        time.sleep(interval)


def read_until(read, done, timeout, interval=0.05):
    """Calls read() until done(value) holds for the value it gives, or `timeout` seconds
    (monotonic) have passed; returns the last value read, for the caller's check to show.

    For a state that may still be on its way when a check looks at it: the check then holds as
    soon as the state does, and otherwise reports what was read last, at the deadline.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value) or time.monotonic() >= deadline:
            return value
        time.sleep(interval)
