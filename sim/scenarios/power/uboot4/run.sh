# shellcheck shell=sh
# Power cuts at the boot loader write's operations of every third from the
# first that uboot1 leaves (with uboot1 part 1 of 3).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign uboot 4,7,10 12
