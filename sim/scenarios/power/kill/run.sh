# The job killed (SIGKILL) at each of its steps, without a power cut:
# nothing it started goes on writing, and the same job run again on the
# board as the kill left it succeeds. SIGTERM at each step: kill-term.
. /usr/lib/sim/power.sh
power_kill_campaign KILL
