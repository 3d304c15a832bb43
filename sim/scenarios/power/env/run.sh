# shellcheck shell=sh
# Power cuts before the job's first flash operation and at every other
# operation of the two boot environment refreshes (writes also half done;
# the others: env2); then the first refresh's operations with both copies
# stale, the job with both copies erased, and writes of each copy that
# store other bytes than they were given.
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_campaign_cuts env 1 2
power_env_stale
power_env_erased
power_env_altered 2 rerun
power_env_altered 4
power_summary
