# Power cuts in the application write: the first and last operations of
# its first and last erase blocks, and a spread over the rest:
# every fourth one of them (the others: program2).
. /usr/lib/sim/power.sh
power_campaign program 1 4
