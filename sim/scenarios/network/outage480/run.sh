# shellcheck shell=sh
# An eight-minute (480-s) outage at half the download, near the retry setting's limit of 540 s without a byte.
# The default build.
NET_RETRY=0
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
outage480
check_done
