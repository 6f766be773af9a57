#!/usr/bin/env bash
# Runs the KDE Plasma tests (ctest label desktop-plasma), which ./test leaves out: installs what
# the tests need, builds, makes the Plasma root the first time (tests/desktops/make-root.sh;
# kept after), and runs them alone. Run it from anywhere in the repository:
#     tests/desktops/plasma.sh            # extra arguments go to ctest, e.g. -R login-race
source "$(dirname "$0")/../../scripts/common.sh"

install_packages "$VESPERON_ROOT/scripts/packages-build.txt" "$VESPERON_ROOT/scripts/packages-test.txt"
configure_and_build -DBUILD_TESTING=ON
make_desktop_root plasma
cd "$VESPERON_BUILD"
ctest --output-on-failure --timeout 600 -L desktop-plasma "$@"
