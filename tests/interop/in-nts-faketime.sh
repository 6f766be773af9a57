#!/bin/sh
# in-nts-namespace.sh, with libfaketime preloaded behind the clock guard (in-faketime.sh), so
# that a test can move its own process's clock by setting FAKETIME.
here=$(dirname "$0")
exec "$here/in-nts-namespace.sh" "$here/../unit/time/in-faketime.sh" "$@"
