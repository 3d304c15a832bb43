# shellcheck shell=sh
# A card attached read-only: the kernel marks it so and refuses dd's write to
# the partition; the writer reports the failure once and returns -1.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
# shellcheck source=sim/scenarios/storage/storage_lib.sh
. /usr/lib/flashtest/storage.sh
export FLASH_PROG_PROFILE=15
[ "$(cat /sys/block/mmcblk0/ro)" = 1 ] || fail "card not read-only"
head -c 2097152 /dev/urandom > /tmp/Program.bin
before=$(sum_of /dev/mmcblk0p4 0 1048576)
run flash_prog write-partition /dev/mmcblk0p4 /tmp/Program.bin 0xA00000 3 0 1048576 0x16C0000
expect_has /tmp/run.out "update CMD :dd if='/tmp/Program.bin' of='/dev/mmcblk0p4'" "dd ran"
# The open succeeds; the kernel refuses the write itself.
expect_has /tmp/run.err "error writing '/dev/mmcblk0p4': Operation not permitted" "dd's error"
expect_has /tmp/run.out "update /dev/mmcblk0p4 failed!" "failure line"
expect_has /tmp/run.out "result=-1" "result"
expect_no /tmp/run.out "Write flash over." "over line"
[ "$(grep -c 'update CMD :' /tmp/run.out)" = 1 ] || fail "dd run more than once"
[ "$(sum_of /dev/mmcblk0p4 0 1048576)" = "$before" ] || fail "read-only partition changed"
finish
