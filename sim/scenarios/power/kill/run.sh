# shellcheck shell=sh
# The job killed (SIGKILL) at every other one of its steps, without a power
# cut: nothing it started goes on writing, and the same job run again on
# the board as the kill left it succeeds. SIGKILL at the other steps:
# kill2; SIGTERM at each step: kill-term.
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
POWER_KILL_STEPS="checks kernel uboot reboot"
power_kill_campaign KILL
