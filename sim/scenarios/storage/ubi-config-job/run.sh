# A configuration update by the whole job on a board whose runtime directory
# is the UBIFS volume ubi1_0 (kernel command line: scenario.conf). Nothing
# is remounted, "rm -rf /var/runtime/*" empties the real file system, the
# job succeeds, and the file system goes on working on its flash.
. /usr/lib/flashtest/ubi_config_job.sh
