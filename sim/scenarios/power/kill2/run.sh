# shellcheck shell=sh
# SIGKILL at the steps that kill leaves: the download, the decryption, the
# application write and the record.
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
POWER_KILL_STEPS="download decrypt program record"
power_kill_campaign KILL
