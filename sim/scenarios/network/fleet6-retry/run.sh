# six devices behind one 4 Mbit/s uplink.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
fleet6
check_done
