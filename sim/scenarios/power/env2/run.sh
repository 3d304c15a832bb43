# shellcheck shell=sh
# Power cuts at the operations of the two boot environment refreshes that
# env leaves (writes also half done).
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign env 2 2
