"""A scriptable SNTP server on a loopback address, for putting any datagram in front of a client:
the end-to-end tests' fake servers (fake_ntp_server.py runs one per process) and the packet
matrix's (bench/matrix) are this one.

Each request is answered by a script: a function of the request that returns what to send back,
as (sender, bytes, delay seconds) tuples, or (sender, bytes, delay seconds, note) when the test
wants to hear of the datagram once it has left: on_sent(note) is called just after it is sent.
Bytes may also be a function of no arguments, called when the delay has passed, so that a late
reply carries the time at which it leaves. The sender is "server" (the address and port asked),
"other-address" (the same port on another loopback address, other_ip) or "other-port" (the
server's address, another port). The server runs in a thread of its own until stop()."""
import select
import socket
import struct
import threading
import time

NTP_UNIX_OFFSET = 2208988800  # seconds from 1900-01-01 to 1970-01-01


def ntp_stamp(unix_seconds):
    """8 bytes on the wire: seconds since 1900 and the fraction, most significant byte first."""
    whole = int(unix_seconds // 1)
    fraction = int((unix_seconds - whole) * 2**32) & 0xFFFFFFFF
    return struct.pack("!II", (whole + NTP_UNIX_OFFSET) & 0xFFFFFFFF, fraction)


def reply(request, offset=0.0, leap=0, mode=4, stratum=2, originate=None, transmit=None,
          received=None):
    """A well-formed reply to request with the server's clock offset seconds ahead, unless one
    of the fields is given: leap indicator, mode, stratum, originate or transmit (8 bytes).
    received: the real time (Unix seconds) at which the request came, when not now."""
    version = (request[0] >> 3) & 7 if request else 3
    now = time.time() + offset
    taken = now if received is None else received + offset
    head = struct.pack("!BBbb", (leap << 6) | (version << 3) | mode, stratum, 4, -20)
    head += struct.pack("!II", 0x00000100, 0x00000100)  # root delay and dispersion: 1/256 s
    head += b"LOCL" if stratum != 1 else b"GPS\0"
    reference = ntp_stamp(now - 16)
    echoed = request[40:48] if originate is None else originate
    return head + reference + echoed + ntp_stamp(taken) + (ntp_stamp(now) if transmit is None else transmit)


class FakeServer:
    """reuse=False binds without address reuse, so that a second server on an address taken
    fails instead of sharing it; other_ip=None leaves "other-address" out (nothing else is
    bound on that port). Without a script, each request gets a well-formed reply."""

    def __init__(self, ip, port=123, other_ip="127.0.0.2", reuse=True, on_sent=None,
                 script=None):
        self.ip = ip
        self.script = script or (lambda request: [("server", reply(request), 0.0)])
        self.requests = []
        self.on_sent = on_sent
        self._lock = threading.Lock()
        self._server = self._bind(ip, port, reuse)
        self.port = self._server.getsockname()[1]
        self._other_address = self._bind(other_ip, self.port, reuse) if other_ip else None
        self._other_port = self._bind(ip, 0, reuse)
        self._stop_read, self._stop_write = socket.socketpair()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @staticmethod
    def _bind(ip, port, reuse):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if reuse:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((ip, port))
        return s

    def set_script(self, script):
        with self._lock:
            self.script = script

    def stop(self):
        self._stop_write.send(b"x")
        self._thread.join(timeout=5)
        for s in (self._server, self._other_address, self._other_port, self._stop_read,
                  self._stop_write):
            if s is not None:
                s.close()

    def _serve(self):
        senders = {"server": self._server, "other-address": self._other_address,
                   "other-port": self._other_port}
        while True:
            readable, _, _ = select.select([self._server, self._stop_read], [], [])
            if self._stop_read in readable:
                return
            data, peer = self._server.recvfrom(2048)
            with self._lock:
                self.requests.append((data, peer))
                script = self.script
            for sender, payload, delay, *note in script(data):
                if delay > 0:
                    time.sleep(delay)  # the order of the datagrams is the point of the case
                senders[sender].sendto(payload() if callable(payload) else payload, peer)
                if note and self.on_sent:
                    self.on_sent(note[0])
