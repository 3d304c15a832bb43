# shellcheck shell=sh
# Power cuts on the eMMC board: at the first operation, at every operation
# of the boot loader, at the first and last operations of kernel and
# application and a spread between (SIM_POWER_ALL=1: every operation); then
# a card that refuses a write while the job runs on.
# shellcheck source=sim/scenarios/power/lib/emmc.sh
. /usr/lib/sim/power-emmc.sh
power_init
power_count
sed 's/^/  /' "$SIM_OUT/ops.txt"
for k in $({ power_points first; power_points uboot; power_points kernel; power_points program; } | sort -n | uniq); do
    power_cut "$k"
done
# A write error without a power loss, in the kernel's second request.
power_refuse 2
card_watch_check
power_summary
