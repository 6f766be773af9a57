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
