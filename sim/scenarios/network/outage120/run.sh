# a 120-s outage at half the download.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
outage120
check_done
