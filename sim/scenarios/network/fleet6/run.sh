# six devices behind one 4 Mbit/s uplink.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
fleet6
check_done
