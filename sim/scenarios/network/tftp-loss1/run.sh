# TFTP at 100 ms RTT with 1 % loss, a 19 MB package.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
tftp_loss 1
check_done
