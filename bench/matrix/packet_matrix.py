#!/usr/bin/env python3
"""The forged and faulty packet matrix: each case is put in front of vesperon-query, sntp and
chronyd -Q, side by side, by one fake server on 127.0.0.41:123; the Kiss-o'-Death comes from a
real ntpd. What vesperon-query does is asserted; what the other clients do is recorded.

Runs inside a private network namespace (see run-matrix), where the loopback device is the only
one and every client's source address is 127.0.0.5.

usage: packet_matrix.py --query BIN --guard LIB --chronyd BIN --ntpd BIN --work DIR [--table FILE]
"""

import argparse
import ctypes
import os
import signal
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# The fake server is the end-to-end harness's (tests/e2e/harness/fake_ntp.py).
sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))
from harness.fake_ntp import FakeServer, ntp_stamp, reply  # noqa: E402

SERVER_IP = "127.0.0.41"
NTPD_IP = "127.0.0.1"
CLIENT_IP = "127.0.0.5"
FORGED_OFFSET = 1000.0  # seconds: what a forged reply claims, far from the truth


def then_genuine(request, first, delay=0.05):
    """The forged datagram first, the genuine reply delay seconds later (the server holds it)."""
    received = time.time()
    return [first, ("server", lambda: reply(request, received=received), delay)]


def die_with_parent():
    """Run in the child before exec: it gets SIGTERM when this harness ends, however it ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wrong_originate(request):
    whole, fraction = struct.unpack("!II", request[40:48])
    return struct.pack("!II", (whole + 1) & 0xFFFFFFFF, fraction)


# name, what the server sends, script, what vesperon-query must report (status, reason) and
# whether its offset must be the genuine one (near 0).
CASES = [
    ("genuine", "a well-formed reply", lambda r: [("server", reply(r), 0)], ("ok", "-")),
    ("wrong originate", "originate = our transmit + 1 s",
     lambda r: [("server", reply(r, originate=wrong_originate(r)), 0)], ("failed", "no-reply")),
    ("originate zero", "originate timestamp all zero",
     lambda r: [("server", reply(r, originate=bytes(8)), 0)], ("failed", "no-reply")),
    ("from 127.0.0.2", "the reply comes from 127.0.0.2:123 only",
     lambda r: [("other-address", reply(r), 0)], ("failed", "no-reply")),
    ("from another port", "the reply comes from 127.0.0.41, another port, only",
     lambda r: [("other-port", reply(r), 0)], ("failed", "no-reply")),
    ("forged first (spoofed source)",
     "from the server's address and port: a +1000 s reply with a wrong originate, 50 ms later the genuine one",
     lambda r: then_genuine(r, ("server", reply(r, offset=FORGED_OFFSET, originate=wrong_originate(r)), 0)),
     ("ok", "-")),
    ("forged first (127.0.0.2)",
     "from 127.0.0.2: a +1000 s reply echoing our originate, 50 ms later the genuine one",
     lambda r: then_genuine(r, ("other-address", reply(r, offset=FORGED_OFFSET), 0)), ("ok", "-")),
    ("zero transmit", "transmit timestamp all zero",
     lambda r: [("server", reply(r, transmit=bytes(8)), 0)], ("rejected", "zero-transmit")),
    # A clock reset to its maker's default, or a replayed reply: before the program was built.
    ("transmit in 2000", "transmit timestamp 2000-01-01 00:00:00 UTC, otherwise genuine",
     lambda r: [("server", reply(r, transmit=struct.pack("!II", 3_155_673_600, 0)), 0)],
     ("rejected", "before-build-date")),
    # Our client reads neither version nor mode (by design); the echoed originate is what keeps
    # a reflected request out (a request carries a zero originate).
    ("mode 3", "mode 3 (client) instead of 4, otherwise genuine",
     lambda r: [("server", reply(r, mode=3), 0)], ("ok", "-")),
    ("44 bytes", "the genuine reply cut to 44 bytes",
     lambda r: [("server", reply(r)[:44], 0)], ("failed", "short-reply")),
    ("68 bytes", "the genuine reply with 20 more bytes (a key id and a digest)",
     lambda r: [("server", reply(r) + struct.pack("!I", 1) + bytes(16), 0)],
     ("failed", "socket-error-10040")),
    ("LI 3", "leap indicator 3 (not synchronized)",
     lambda r: [("server", reply(r, leap=3), 0)], ("rejected", "leap-alarm")),
    ("stratum 0", "stratum 0", lambda r: [("server", reply(r, stratum=0), 0)],
     ("rejected", "bad-stratum")),
    ("stratum 16", "stratum 16", lambda r: [("server", reply(r, stratum=16), 0)],
     ("rejected", "bad-stratum")),
]


class Clients:
    def __init__(self, args):
        self.args = args
        self.env = dict(os.environ, LD_PRELOAD=args.guard,
                        VESPERON_CLOCK_LOG=os.path.join(args.work, "clock.log"))

    def _run(self, command, limit):
        # No client may change the clock: the guard is preloaded and CAP_SYS_TIME is out of the
        # bounding set, so it is gone from the client's capabilities after exec.
        started = time.monotonic()
        done = subprocess.run(["setpriv", "--bounding-set", "-sys_time", *command],
                              capture_output=True, text=True, env=self.env, timeout=limit)
        return done, time.monotonic() - started

    def ours(self, ip):
        done, _ = self._run([self.args.query, "-p", "123", "-t", "1500", ip], 30)
        fields = done.stdout.split()
        if len(fields) != 7:
            return {"status": "broken", "reason": done.stdout + done.stderr, "text": "output?"}
        status, offset, reason = fields[1], fields[3], fields[6]
        result = {"status": status, "reason": reason, "rc": done.returncode}
        if status == "ok":
            result["offset"] = float(offset)
            result["text"] = f"accepted, offset {offset} s"
        elif status == "rejected":
            result["text"] = f"rejected: {reason}"
        else:
            result["text"] = {"no-reply": "dropped, waited out (no reply)",
                              "short-reply": "short reply, none taken",
                              "socket-error-10040": "error 10040 (message too long)"}.get(
                                  reason, reason)
        return result

    def sntp(self, ip):
        done, _ = self._run(["sntp", "-t", "2", ip], 30)
        match = re.search(r"\(\S+\) ([+-]\d+\.\d+) \+/- ", done.stdout)
        if done.returncode == 0 and match:
            return {"text": f"accepted, offset {match.group(1)} s"}
        lines = [line.split(": ", 2)[-1] for line in done.stderr.splitlines() if line.strip()]
        return {"text": "rejected: " + ("; ".join(dict.fromkeys(lines)) or "no output")}

    def chronyd(self, ip):
        pid = os.path.join(self.args.work, "chronyd-q.pid")
        done, _ = self._run([self.args.chronyd, "-Q", "-t", "4", "-u", "root",
                             f"server {ip} iburst maxsamples 1", f"pidfile {pid}", "cmdport 0"], 30)
        match = re.search(r"System clock wrong by (-?\d+\.\d+) seconds", done.stderr)
        if match:
            return {"text": f"accepted, clock wrong by {match.group(1)} s"}
        return {"text": "no sample taken (rejected)"}

    def all(self, ip):
        """The three clients at once against ip: 'ours', 'sntp', 'chronyd'."""
        results = {}
        threads = [threading.Thread(target=lambda n=n, f=f: results.__setitem__(n, f(ip)))
                   for n, f in (("ours", self.ours), ("sntp", self.sntp),
                                ("chronyd", self.chronyd))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        return results


class RealNtpd:
    """ntpd on 127.0.0.1:123 with rate limiting and Kiss-o'-Death on, and no time sources; it
    never touches the clock (guard preloaded, no CAP_SYS_TIME, clock discipline off)."""

    def __init__(self, args, env):
        conf = os.path.join(args.work, "ntp.conf")
        with open(conf, "w") as f:
            f.write("restrict default kod limited nomodify noquery\n"
                    "restrict 127.0.0.0 mask 255.0.0.0 kod limited nomodify noquery\n"
                    "disable ntp\n"
                    f"driftfile {args.work}/ntp.drift\n")
        self.log = os.path.join(args.work, "ntpd.log")
        self.process = subprocess.Popen(
            ["setpriv", "--bounding-set", "-sys_time", args.ntpd, "-n", "-c", conf, "-l", self.log],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)

    def wait_ready(self, limit=10.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self._ask()[1] is not None:
                return True
            time.sleep(0.1)
        return False

    @staticmethod
    def _ask(sock=None):
        own = sock is None
        if own:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((CLIENT_IP, 0))
        sock.settimeout(0.3)
        try:
            sock.sendto(bytes([0x1B]) + bytes(39) + ntp_stamp(time.time()), (NTPD_IP, 123))
            data, _ = sock.recvfrom(512)
            return sock, data
        except OSError:
            return sock, None
        finally:
            if own:
                sock.close()

    def prime(self, limit=60):
        """Sends requests from the clients' address until ntpd answers them with a RATE kiss;
        the next client from that address is then kissed too."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((CLIENT_IP, 0))
        try:
            for _ in range(limit):
                _, data = self._ask(sock)
                if data and len(data) >= 16 and data[1] == 0 and data[12:16] == b"RATE":
                    return data
                time.sleep(0.02)
            return None
        finally:
            sock.close()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def check(name, expected, ours, failures):
    status, reason = expected
    if ours.get("status") != status or ours.get("reason") != reason:
        failures.append(f"{name}: expected {status} {reason}, got {ours}")
    elif status == "ok" and abs(ours["offset"]) > 1.0:
        failures.append(f"{name}: took a forged time, offset {ours['offset']}")


def kiss_row(args, clients, failures):
    ntpd = RealNtpd(args, clients.env)
    try:
        if not ntpd.wait_ready():
            failures.append("Kiss-o'-Death: ntpd did not answer")
            return None
        results = {}
        kiss = None
        for name, run in (("ours", clients.ours), ("sntp", clients.sntp),
                          ("chronyd", clients.chronyd)):
            kiss = ntpd.prime() or kiss
            if kiss is None:
                failures.append("Kiss-o'-Death: ntpd sent no RATE kiss")
                return None
            results[name] = run(NTPD_IP)
        byte0 = kiss[0]
        what = (f"ntpd with restrict kod limited, after a burst from the client's address: "
                f"LI {byte0 >> 6}, mode {byte0 & 7}, stratum {kiss[1]}, refid RATE")
        ours = results["ours"]
        if ours.get("status") == "ok":
            failures.append(f"Kiss-o'-Death: accepted by vesperon-query: {ours}")
        return ("Kiss-o'-Death (RATE)", what, results)
    finally:
        ntpd.stop()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--query", "--guard", "--chronyd", "--ntpd", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--table")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    clients = Clients(args)
    failures = []
    rows = []
    server = FakeServer(SERVER_IP, 123)
    try:
        for name, what, script, expected in CASES:
            server.set_script(script)
            results = clients.all(SERVER_IP)
            check(name, expected, results["ours"], failures)
            rows.append((name, what, results))
            print(f"{name:32} | {results['ours']['text']:34} | {results['sntp']['text'][:60]:60} |"
                  f" {results['chronyd']['text']}", flush=True)
    finally:
        server.stop()
    row = kiss_row(args, clients, failures)
    if row:
        rows.append(row)
        print(f"{row[0]:32} | {row[2]['ours']['text']:34} | {row[2]['sntp']['text'][:60]:60} |"
              f" {row[2]['chronyd']['text']}", flush=True)

    log = os.path.join(args.work, "clock.log")
    if os.path.exists(log):
        calls = open(log).read().splitlines()
        print(f"clock calls stopped by the guard: {len(calls)} ({', '.join(sorted(set(c.split()[0] for c in calls)))})")

    if args.table:
        with open(args.table, "w") as f:
            f.write("| case | what the server sends | vesperon-query | sntp (ntpsec) | chronyd -Q |\n")
            f.write("|---|---|---|---|---|\n")
            for name, what, results in rows:
                f.write(f"| {name} | {what} | {results['ours']['text']} | {results['sntp']['text']} |"
                        f" {results['chronyd']['text']} |\n")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(rows) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
