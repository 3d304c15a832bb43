# Power cuts before the job's first flash operation and at every operation
# of the two boot environment refreshes (writes also half done).
. /usr/lib/sim/power.sh
power_campaign env
