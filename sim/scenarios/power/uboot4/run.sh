# Power cuts at every sixth operation of the boot loader write, from the
# fourth (with uboot1 every third, part 1 of 3).
. /usr/lib/sim/power.sh
power_campaign uboot 4 6
