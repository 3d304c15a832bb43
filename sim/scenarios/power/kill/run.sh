# The job killed (SIGKILL and SIGTERM) at each of its steps, without a power
# cut: nothing it started goes on writing, and the same job run again on the
# board as the kill left it succeeds.
. /usr/lib/sim/power.sh
power_kill_campaign
