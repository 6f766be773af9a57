"""Time servers on loopback port 123 for one run: fake ones that answer as told, and chronyd."""
import os
import socket
import struct
import sys
import time

from .poll import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVER = os.path.join(os.path.dirname(HERE), "fake_ntp_server.py")
CHRONYD_SCRIPT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "interop", "chronyd.sh")
NTP_EPOCH_OFFSET = 2208988800
NTS_KE_PORT = 4460


def query(address, timeout=0.3, port=123):
    """One SNTP exchange from this harness: (leap indicator, stratum, server time - local time)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(timeout)
        sent = time.time()
        seconds = int(sent)
        request = b"\x1b" + b"\0" * 39 + struct.pack(
            "!II", seconds + NTP_EPOCH_OFFSET, int((sent - seconds) * 2**32))
        sock.sendto(request, (address, port))
        data, _ = sock.recvfrom(512)
        arrived = time.time()
    transmit_seconds, transmit_fraction = struct.unpack("!II", data[40:48])
    server = transmit_seconds - NTP_EPOCH_OFFSET + transmit_fraction / 2**32
    return data[0] >> 6, data[1], server - (sent + arrived) / 2


class FakeServer:
    def __init__(self, processes, run_dir, address, mode, offset=0.0, forge_from=None):
        self.address, self.mode, self.offset = address, mode, offset
        self.name = f"fake-ntp-{address}"
        self.log_path = os.path.join(run_dir, f"{self.name}.out")
        argv = [sys.executable, FAKE_SERVER, address, mode, "--offset", str(offset)]
        if forge_from:
            argv += ["--forge-from", forge_from]
        self.processes = processes
        with open(self.log_path, "wb") as out:
            self.proc = processes.start(self.name, argv, stdout=out)
        wait_for(lambda: self._lines()[:1] == ["ready"] or self._check_alive(), 10.0,
                 f"the fake server on {address}")

    def _check_alive(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"fake server on {self.address} ended: see {self.name}.log")
        return False

    def _lines(self):
        with open(self.log_path) as out:
            return [line.strip() for line in out if line.strip()]

    def requests(self):
        """Monotonic arrival times of the requests it received."""
        return [float(line.split()[1]) for line in self._lines() if line.startswith("request")]

    def sent(self):
        """What it sent, in order (forge mode): "forged-source ...", "wrong-originate", ..."""
        return [line.split(" ", 1)[1] for line in self._lines() if line.startswith("sent ")]

    def stop(self):
        self.processes.stop(self.proc)


class Chronyd:
    """chronyd serving its own clock on address:port; with faketime, shifted by that much. With
    nts, a (key, certificate) pair of PEM files, it serves Network Time Security too: its key
    exchange on TCP port 4460 of address, which names port to the clients when it is not 123."""

    def __init__(self, processes, run_dir, chrony_dir, address, faketime=None, port=123,
                 nts=None):
        self.address, self.port = address, port
        work = os.path.join(run_dir, f"chronyd-{address}")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if faketime:
            env["FAKETIME"] = faketime
        if nts:
            env["NTS_KEY"], env["NTS_CERT"] = nts
        self.processes = processes
        self.proc = processes.start(f"chronyd-{address}",
                                    ["bash", CHRONYD_SCRIPT, "run", chrony_dir, work, address,
                                     str(port)], env=env)

        def answers_synchronised():
            if self.proc.poll() is not None:
                raise AssertionError(f"chronyd on {address} ended with {self.proc.returncode}")
            try:
                leap, stratum, _ = query(address, port=port)
                if nts:
                    socket.create_connection((address, NTS_KE_PORT), timeout=0.3).close()
            except OSError:
                return False
            return leap != 3 and stratum == 10
        wait_for(answers_synchronised, 15.0, f"chronyd on {address} to serve time", interval=0.1)

    def offset(self):
        return query(self.address, port=self.port)[2]

    def stop(self):
        self.processes.stop(self.proc)
