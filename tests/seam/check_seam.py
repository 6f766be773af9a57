#!/usr/bin/env python3
"""What the seam promises, checked from the files themselves.

headers:   every public header of the system services (platform/) includes only the C++
           standard library and other headers of platform/, and every public header of the
           window framework (framework/) only those and its own; each compiles alone in a
           translation unit whose only include paths beyond the standard library are its own
           folder and the folders below it in that order. The one exception: under
           "#ifdef _WIN32" a header may take a type or a name from the Windows headers, where
           the system defines it itself (SYSTEMTIME, the WSA* numbers, HWND and the messages).
layers:    no header or source of the time client, the tools, the clock-setting helper or the
           fuzz targets includes a header of the window framework; they see the system
           services alone. The one exception is the title rule's own fuzz target, which
           exercises that rule of the framework's toolkit-free part.
           No include climbs back up inside or across a folder either: the NTP packet needs
           nothing of the client's facade (the timestamp conversions have their own header
           below both), the menus nothing of the form's components, the tray nothing of the
           application; and no source of the time client asks which system it runs on (CMake
           chooses a file per system instead).
binaries:  the programs of the system services (the time client's tests, the query tool, the
           clock-setting helper, the fuzz targets) need no toolkit library at run time.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

# The C++ standard library's headers (and the C ones it carries as <cxxx>).
STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
climits clocale cmath compare concepts condition_variable cstddef cstdint cstdio cstdlib cstring
ctime cwchar cwctype deque exception filesystem format forward_list fstream functional
initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory
mutex new numbers numeric optional ostream queue random ranges ratio regex set shared_mutex
source_location span sstream stack stdexcept stop_token streambuf string string_view
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
valarray variant vector version
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# The system headers a platform header may include for Windows, and only there.
WINDOWS = {"windows.h", "winsock2.h", "shellapi.h"}
WINDOWS_BLOCK = re.compile(r'^\s*#\s*ifdef\s+_WIN32\b(.*?)^\s*#\s*(?:else|endif)\b', re.M | re.S)


def includes(text):
    """The includes of a header, with those of its Windows-only blocks checked on their own."""
    found = []
    for block in WINDOWS_BLOCK.findall(text):
        found += [(kind, name) for kind, name in INCLUDE.findall(block)
                  if not (kind == "<" and name in WINDOWS)]
    return found + INCLUDE.findall(WINDOWS_BLOCK.sub("", text))


def check_headers(compiler, folder, below):
    """The headers of `folder`, which may include their own and those of the folders `below`."""
    failures = []
    headers = sorted(folder.glob("*.h"))
    allowed = {h.name for f in [folder, *below] for h in f.glob("*.h")}
    paths = [arg for f in [folder, *below] for arg in ("-I", str(f))]
    for header in headers:
        for kind, name in includes(header.read_text()):
            if (kind == "<" and name not in STANDARD) or (kind == '"' and name not in allowed):
                shown = f"<{name}>" if kind == "<" else f'"{name}"'
                failures.append(f"{header.name}: includes {shown}, outside the seam")
        with tempfile.NamedTemporaryFile("w", suffix=".cpp") as unit:
            unit.write(f'#include "{header.name}"\n')
            unit.flush()
            result = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra",
                                     *paths, unit.name], capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"{header.name}: does not compile alone:\n{result.stderr}")
    print(f"{len(headers)} headers of {folder} checked")
    return failures


# Where the system services alone may be seen, and the one file that may see more.
SYSTEM_SERVICES_ONLY = ("time", "tools", "settime", "fuzz")
MAY_SEE_THE_FRAMEWORK = {"fuzz/FuzzTitle.cpp"}


# Includes that would point back up: the files (a pattern below the root), and the folder whose
# headers or the header they may not include, each with the reason.
NO_ARROW_BACK = (
    ("time/NtpPacket.*", "time/IdSNTP.h", "the packet lies below the client's facade"),
    ("framework/Menus.*", "framework/FormComponents.h", "menus lie below a form's components"),
    ("tray/*", "app", "the tray lies below the application"),
)
# Where no source asks which system it runs on: CMake picks the file for each system.
NO_SYSTEM_CHOICE = ("time",)
SYSTEM_CHOICE = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|"
    r"__MINGW32__|__MINGW64__)\b", re.M)


def sources(folder):
    return [f for f in sorted(folder.rglob("*")) if f.suffix in (".h", ".cpp", ".c")]


def check_system_services_only(root):
    failures = []
    framework = {h.name for h in (root / "framework").glob("*.h")}
    checked = 0
    for top in SYSTEM_SERVICES_ONLY:
        for source in sources(root / top):
            relative = source.relative_to(root).as_posix()
            checked += 1
            if relative in MAY_SEE_THE_FRAMEWORK:
                continue
            for kind, name in INCLUDE.findall(source.read_text()):
                if kind == '"' and pathlib.PurePosixPath(name).name in framework:
                    failures.append(f"{relative}: includes the framework's \"{name}\"")
    print(f"{checked} files of {', '.join(SYSTEM_SERVICES_ONLY)} checked")
    return failures


def forbidden_headers(root, below):
    """The header names `below` stands for: one header, or every header of a folder."""
    target = root / below
    return {h.name for h in target.glob("*.h")} if target.is_dir() else {target.name}


def check_arrows_back(root):
    failures = []
    for pattern, below, why in NO_ARROW_BACK:
        forbidden = forbidden_headers(root, below)
        files = [f for f in sorted(root.glob(pattern)) if f.suffix in (".h", ".cpp", ".c")]
        for source in files:
            relative = source.relative_to(root).as_posix()
            for kind, name in INCLUDE.findall(source.read_text()):
                if kind == '"' and pathlib.PurePosixPath(name).name in forbidden:
                    failures.append(f"{relative}: includes \"{name}\" ({why})")
        print(f"{len(files)} files of {pattern} checked against {below}")
    return failures


def check_system_choices(root):
    failures = []
    for top in NO_SYSTEM_CHOICE:
        files = sources(root / top)
        for source in files:
            for system in SYSTEM_CHOICE.findall(source.read_text()):
                failures.append(f"{source.relative_to(root).as_posix()}: asks for {system}; "
                                "let CMake choose the file instead")
        print(f"{len(files)} files of {top} checked for a choice of system")
    return failures


def check_layers(root):
    return check_system_services_only(root) + check_arrows_back(root) + check_system_choices(root)


def check_binaries(binaries):
    failures = []
    for binary in binaries:
        dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                                 check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        toolkit = [lib for lib in needed if lib.startswith(("libQt", "libdbus", "libfontconfig",
                                                            "libX", "libxcb", "libGL"))]
        print(f"{pathlib.Path(binary).name}: {', '.join(needed)}")
        if toolkit:
            failures.append(f"{binary} needs {', '.join(toolkit)}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    h = sub.add_parser("headers")
    h.add_argument("--compiler", required=True)
    h.add_argument("--root", required=True, type=pathlib.Path)
    layers = sub.add_parser("layers")
    layers.add_argument("--root", required=True, type=pathlib.Path)
    b = sub.add_parser("binaries")
    b.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    if args.what == "headers":
        platform, framework = args.root / "platform", args.root / "framework"
        failures = (check_headers(args.compiler, platform, []) +
                    check_headers(args.compiler, framework, [platform]))
    elif args.what == "layers":
        failures = check_layers(args.root)
    else:
        failures = check_binaries(args.binaries)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
