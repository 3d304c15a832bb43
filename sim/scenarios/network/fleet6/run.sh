# shellcheck shell=sh
# six devices behind one 4 Mbit/s uplink.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
fleet6
check_done
