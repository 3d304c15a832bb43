# shellcheck shell=sh
# a stall 5000 bytes before the end, then a resumed pass.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
stall_last10k
check_done
