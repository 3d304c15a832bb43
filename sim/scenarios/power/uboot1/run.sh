# Power cuts at every third operation of the boot loader write (part 1 of 3).
. /usr/lib/sim/power.sh
power_campaign uboot 1 3
