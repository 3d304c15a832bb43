# shellcheck shell=sh
# A proxy answering 503 for 60 s from the start of the download.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
busy_window 503 60 start
check_done
