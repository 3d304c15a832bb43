# shellcheck shell=sh
# Ten minutes down: past the retry setting's 540 s without a byte.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
outage600_retry
check_done
