# Power cuts at the operations of the two boot environment refreshes that
# env leaves (writes also half done).
. /usr/lib/sim/power.sh
power_campaign env 2 2
