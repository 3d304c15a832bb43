# shellcheck shell=sh
# The same configuration update with a kernel command line that names
# yaffs2: the UBIFS runtime is still what the writer empties, so it is not
# remounted read-only first (the remount rule of a yaffs2 configuration
# partition would hit the UBI volume mounted there).
# shellcheck source=sim/scenarios/storage/ubi_config_job.sh
. /usr/lib/flashtest/ubi_config_job.sh
