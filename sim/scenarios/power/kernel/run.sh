# shellcheck shell=sh
# Power cuts in the kernel write: the first and last operations of its
# first and last erase blocks, and a spread over the rest:
# every fourth one of them (the others: kernel2).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign kernel 1 4
