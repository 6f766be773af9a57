#!/bin/sh
# in-nts-namespace.sh with names outside the hosts file asked of 127.0.0.53, where the name
# lookup tests start their own name server: the launcher of those tests (a launcher with
# arguments of its own would lose them in the test discovery).
#   in-nts-lookup-namespace.sh COMMAND [ARG...]
exec "$(dirname "$0")/in-nts-namespace.sh" --name-server 127.0.0.53 "$@"
