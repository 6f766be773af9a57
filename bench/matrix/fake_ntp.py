"""A scriptable SNTP server on a loopback address, for putting any datagram in front of a client.

Each request is answered by a script: a function of the request that returns what to send back,
as (sender, bytes, delay seconds) tuples; bytes may also be a function of no arguments, called
when the delay has passed, so that a late reply carries the time at which it leaves. The sender is "server" (the address and port asked),
"other-address" (the same port on another loopback address) or "other-port" (the server's
address, another port). The server runs in a thread of its own until stop()."""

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
    def __init__(self, ip, port=123, other_ip="127.0.0.2"):
        self.ip = ip
        self.script = lambda request: [("server", reply(request), 0.0)]
        self.requests = []
        self._lock = threading.Lock()
        self._server = self._bind(ip, port)
        self.port = self._server.getsockname()[1]
        self._other_address = self._bind(other_ip, self.port)
        self._other_port = self._bind(ip, 0)
        self._stop_read, self._stop_write = socket.socketpair()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @staticmethod
    def _bind(ip, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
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
            for sender, payload, delay in script(data):
                if delay > 0:
                    time.sleep(delay)  # the order of the datagrams is the point of the case
                senders[sender].sendto(payload() if callable(payload) else payload, peer)
