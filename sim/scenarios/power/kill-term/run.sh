# shellcheck shell=sh
# The job ended with SIGTERM at each of its steps, without a power cut:
# nothing it started goes on writing, and the same job run again on the
# board as the kill left it succeeds. SIGKILL at each step: kill.
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
power_kill_campaign TERM
