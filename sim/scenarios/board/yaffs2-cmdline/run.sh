# shellcheck shell=sh
# The kernel command line of the scenario reaches /proc/cmdline, where the
# tool's probes look for the root file system.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
cat /proc/cmdline
check "yaffs2 on the command line" grep -q 'rootfstype=yaffs2' /proc/cmdline
check "no jffs2" sh -c '! grep -q jffs2 /proc/cmdline'
check_done
