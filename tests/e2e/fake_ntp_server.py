"""A fake time server on one loopback address, port 123, that answers as it is told.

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
import socket
import struct
import sys
import time

NTP_EPOCH_OFFSET = 2208988800  # seconds from 1900-01-01 to 1970-01-01
PORT = 123


def stamp(unix_seconds):
    seconds = int(unix_seconds)
    fraction = int((unix_seconds - seconds) * 2**32) & 0xFFFFFFFF
    return struct.pack("!II", (seconds + NTP_EPOCH_OFFSET) & 0xFFFFFFFF, fraction)


def reply(request, arrived, offset, leap=0, stratum=2, zero_transmit=False, originate=None):
    received = arrived + offset
    header = struct.pack("!BBbb", (leap << 6) | (3 << 3) | 4, stratum, 6, -20)
    root = struct.pack("!II", 0, 0) + b"LOCL"
    reference = stamp(received - 16)
    origin = originate if originate is not None else request[40:48]
    transmit = b"\0" * 8 if zero_transmit else stamp(time.time() + offset)
    return header + root + reference + origin + stamp(received) + transmit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("mode", choices=["good", "silent", "li3", "stratum0", "zero-transmit",
                                         "forge"])
    parser.add_argument("--offset", type=float, default=0.0)
    parser.add_argument("--forge-from", default=None)
    args = parser.parse_args()

    # No address reuse: a second server on the same address fails instead of sharing it.
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((args.address, PORT))
    forger = None
    if args.mode == "forge":
        forger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        forger.bind((args.forge_from, PORT))
    print("ready", flush=True)

    while True:  # ends when the test stops this process
        request, client = server.recvfrom(512)
        arrived = time.time()
        print(f"request {time.monotonic():.6f}", flush=True)
        if len(request) < 48 or args.mode == "silent":
            continue
        if args.mode == "good":
            server.sendto(reply(request, arrived, args.offset), client)
        elif args.mode == "li3":
            server.sendto(reply(request, arrived, args.offset, leap=3), client)
        elif args.mode == "stratum0":
            server.sendto(reply(request, arrived, args.offset, stratum=0), client)
        elif args.mode == "zero-transmit":
            server.sendto(reply(request, arrived, args.offset, zero_transmit=True), client)
        elif args.mode == "forge":
            forger.sendto(reply(request, arrived, args.offset + 300), client)
            print(f"sent forged-source {args.forge_from}", flush=True)
            wrong_origin = stamp(time.time() - 1000)
            server.sendto(reply(request, arrived, args.offset + 600, originate=wrong_origin), client)
            print("sent wrong-originate", flush=True)
            # Loopback delivers in sending order: both forgeries wait in the queue before it.
            server.sendto(reply(request, arrived, args.offset), client)
            print("sent genuine", flush=True)


if __name__ == "__main__":
    sys.exit(main())
