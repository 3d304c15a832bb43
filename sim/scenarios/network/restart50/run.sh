# lighttpd restarted at half the download, back after 2 s.
# The default build.
NET_RETRY=0
. /usr/lib/sim/net.sh
. /usr/lib/sim/net-cases.sh
restart50
check_done
