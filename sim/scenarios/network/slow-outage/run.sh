# shellcheck shell=sh
# 200 kbit/s with a 40-s outage at half the download (1 MiB package).
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
slow_outage
check_done
