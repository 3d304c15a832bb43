# shellcheck shell=sh
# Power cuts at every third operation of the boot loader write (part 2 of 3).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign uboot 2 3
