# shellcheck shell=sh
# lighttpd restarted at half the download, back after 2 s.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
restart50
check_done
