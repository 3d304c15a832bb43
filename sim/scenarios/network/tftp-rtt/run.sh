# shellcheck shell=sh
# TFTP at 100 ms RTT, longer than ten minutes.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
tftp_rtt
check_done
