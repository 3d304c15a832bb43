# shellcheck shell=sh
# TFTP at 100 ms RTT with 5 % loss, a 19 MB package.
# With the retry setting (UPDATE_FETCH_RETRY=ON).
NET_RETRY=1
# shellcheck source=sim/scenarios/network/lib/net.sh
. /usr/lib/sim/net.sh
# shellcheck source=sim/scenarios/network/lib/cases.sh
. /usr/lib/sim/net-cases.sh
tftp_loss 5
check_done
