# shellcheck shell=sh
# Power cuts at every twelfth operation of the boot loader write (with
# uboot4 every third, part 1 of 3; uboot2 and uboot3 are parts 2 and 3).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign uboot 1 12
