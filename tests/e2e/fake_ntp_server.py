"""A fake time server on one loopback address, port 123, that answers as it is told: the
harness's scriptable server (harness/fake_ntp.py) with one script per mode, in a process of its
own, so that a run's servers are stopped as its other processes are.

Usage: fake_ntp_server.py ADDRESS MODE [--offset SECONDS] [--forge-from ADDRESS]

Modes:
  good           a correct reply, its clock `offset` seconds ahead of this machine's
  silent         reads requests and never answers
  li3            leap indicator 3 (clock not synchronized), otherwise correct
  stratum0       stratum 0, otherwise correct
  zero-transmit  transmit timestamp all zero, otherwise correct
  forge          first a reply from --forge-from (another address) 300 s off, then one from
                 this address whose originate timestamp is not the request's, 600 s off, then
                 the genuine reply
Prints "ready" once bound, then one line per request: "request <monotonic seconds>", and in
forge mode one "sent ..." line per reply, in sending order.
"""
import argparse
import os
import sys
import threading
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.fake_ntp import FakeServer, ntp_stamp, reply  # noqa: E402

PORT = 123


def script(mode, offset, forge_from):
    """The replies to one request in this mode, as FakeServer takes them."""
    def answer(request):
        arrived = time.time()
        print(f"request {time.monotonic():.6f}", flush=True)
        if len(request) < 48 or mode == "silent":
            return []
        if mode == "good":
            return [("server", reply(request, offset, received=arrived), 0)]
        if mode == "li3":
            return [("server", reply(request, offset, leap=3, received=arrived), 0)]
        if mode == "stratum0":
            return [("server", reply(request, offset, stratum=0, received=arrived), 0)]
        if mode == "zero-transmit":
            return [("server", reply(request, offset, transmit=bytes(8), received=arrived), 0)]
        # forge: loopback delivers in sending order, so both forgeries wait in the queue before
        # the genuine reply.
        return [("other-address", lambda: reply(request, offset + 300, received=arrived), 0,
                 f"forged-source {forge_from}"),
                ("server", lambda: reply(request, offset + 600, received=arrived,
                                         originate=ntp_stamp(time.time() - 1000)), 0,
                 "wrong-originate"),
                ("server", lambda: reply(request, offset, received=arrived), 0, "genuine")]
    return answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("mode", choices=["good", "silent", "li3", "stratum0", "zero-transmit",
                                         "forge"])
    parser.add_argument("--offset", type=float, default=0.0)
    parser.add_argument("--forge-from", default=None)
    args = parser.parse_args()

    # No address reuse: a second server on the same address fails instead of sharing it.
    FakeServer(args.address, PORT, other_ip=args.forge_from if args.mode == "forge" else None,
               reuse=False, on_sent=lambda note: print(f"sent {note}", flush=True),
               script=script(args.mode, args.offset, args.forge_from))
    print("ready", flush=True)
    threading.Event().wait()  # ends when the test stops this process


if __name__ == "__main__":
    sys.exit(main())
