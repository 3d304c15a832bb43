# shellcheck shell=sh
# six devices behind one 4 Mbit/s uplink.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
fleet6
check_done
