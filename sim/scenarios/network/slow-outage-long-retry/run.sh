# shellcheck shell=sh
# 200 kbit/s with a 40-s outage at half a 63 MiB package.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
slow_outage
check_done
