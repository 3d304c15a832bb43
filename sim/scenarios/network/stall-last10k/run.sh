# a stall 5000 bytes before the end, then a resumed pass.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
stall_last10k
check_done
