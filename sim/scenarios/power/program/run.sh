# shellcheck shell=sh
# Power cuts in the application write: the first and last operations of
# its first and last erase blocks, and a spread over the rest:
# every fourth one of them (the others: program2).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign program 1 4
