# TFTP at 100 ms RTT, longer than ten minutes.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
tftp_rtt
check_done
