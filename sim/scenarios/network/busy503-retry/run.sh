# shellcheck shell=sh
# lighttpd stopped at half the download, a proxy answering 503 for 60 s.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
busy_window 503 60 mid
check_done
