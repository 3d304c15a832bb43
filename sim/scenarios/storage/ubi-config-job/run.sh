# shellcheck shell=sh
# A configuration update by the whole job on a board whose runtime directory
# is the UBIFS volume ubi1_0 (kernel command line: scenario.conf). Nothing
# is remounted, "rm -rf /var/runtime/*" empties the real file system, the
# job succeeds, and the file system goes on working on its flash.
# shellcheck source=sim/scenarios/storage/ubi_config_job.sh
. /usr/lib/flashtest/ubi_config_job.sh
