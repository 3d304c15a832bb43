# TFTP at 100 ms RTT, longer than ten minutes.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
tftp_rtt
check_done
