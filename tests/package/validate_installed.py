"""Installs the build into a temporary folder and checks what a desktop reads from it: the
desktop entry (desktop-file-validate), the metainfo (appstreamcli validate --no-net), every
manual page (man renders it without a warning) and each icon (a PNG of its folder's size, and
the SVG's canvas).

Usage: validate_installed.py --build DIR
Nothing installed is run.
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SIDES = (16, 22, 24, 32, 48, 64, 128, 256)
MAN_PAGES = ("man1/vesperon.1.gz", "man1/vesperon-query.1.gz", "man8/vesperon-settime.8.gz")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def check(condition, text, failures):
    print(("ok: " if condition else "FAILED: ") + text, flush=True)
    if not condition:
        failures.append(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    failures = []
    scratch = tempfile.mkdtemp(prefix="vesperon-validate-")
    try:
        prefix = os.path.join(scratch, "usr")
        install = run(["cmake", "--install", args.build, "--prefix", prefix])
        if install.returncode != 0:
            raise AssertionError(f"install failed: {install.stdout}{install.stderr}")
        share = os.path.join(prefix, "share")

        entry = os.path.join(share, "applications", "vesperon.desktop")
        result = run(["desktop-file-validate", entry])
        check(result.returncode == 0 and not result.stdout.strip(),
              f"desktop-file-validate vesperon.desktop: {result.stdout.strip() or 'clean'}",
              failures)

        metainfo = glob.glob(os.path.join(share, "metainfo", "*.metainfo.xml"))
        check(len(metainfo) == 1, f"one metainfo file ({metainfo})", failures)
        for path in metainfo:
            result = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
            check(result.returncode == 0, f"appstreamcli validate --no-net "
                  f"{os.path.basename(path)}: {result.stdout.strip()}", failures)

        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        for page in MAN_PAGES:
            path = os.path.join(share, "man", page)
            result = run(["man", "--warnings", "-l", path], env=env)
            check(result.returncode == 0 and not result.stderr.strip() and
                  "NAME" in result.stdout,
                  f"man --warnings -l {page}: {result.stderr.strip() or 'no warnings'}", failures)

        for side in SIDES:
            path = os.path.join(share, "icons", "hicolor", f"{side}x{side}", "apps", "vesperon.png")
            with open(path, "rb") as png:
                head = png.read(24)
            size = struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None
            check(size == (side, side), f"hicolor/{side}x{side}: a PNG of {size}", failures)
        svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", "vesperon.svg")
        with open(svg) as picture:
            text = picture.read()
        check('viewBox="0 0 32 32"' in text and text.count("<rect") > 32,
              "hicolor/scalable: the SVG drawn from the 32 x 32 grid", failures)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
