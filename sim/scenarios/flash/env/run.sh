# shellcheck shell=sh
# The boot environment CRC refresh on /dev/mtd2 and /dev/mtd7. The CRCs are
# checked on the host (check) from the copies saved here.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
head -c $((0x80000)) /dev/urandom > /tmp/env
head -c $((0x80000)) /dev/urandom > /tmp/bak
update flashcp /tmp/env /dev/mtd2 > /dev/null || fail "env fill"
update flashcp /tmp/bak /dev/mtd7 > /dev/null || fail "backup fill"
cp /tmp/env "$SIM_OUT/env-before.bin"
cp /tmp/bak "$SIM_OUT/bak-before.bin"

# New generation (release 22 patch 15): 128 KiB.
run flash_prog update-env V1.22.15
expect_has /tmp/run.out "result=0" "new generation"
region /dev/mtd2 0 0x80000 > "$SIM_OUT/env-new.bin"
region /dev/mtd7 0 0x80000 > "$SIM_OUT/bak-new.bin"

# Old generation: the whole 512 KiB.
run flash_prog update-env V1.21.99
expect_has /tmp/run.out "result=0" "old generation"
region /dev/mtd2 0 0x80000 > "$SIM_OUT/env-old.bin"
region /dev/mtd7 0 0x80000 > "$SIM_OUT/bak-old.bin"

# The decision with the board's texts: revision 57 is below 58.
run flash_prog need-env KQDXS410U036Y12 V1.22.15
expect_text /tmp/run.out "Local need to update env\nresult=1\n" "decision"

# A backup that refuses the erase: the refresh fails. The backup holds no
# valid block, so it is the copy rewritten first and the environment stays
# as it was. The backup's device node is put back right after, so that
# scenarios after this one in the same VM find the board as it was.
mv /dev/mtd7 /dev/mtd7.node
cp /tmp/bak /dev/mtd7
run flash_prog update-env V1.22.15
written=0
cmp -s /tmp/bak /dev/mtd7 || written=1
rm /dev/mtd7
mv /dev/mtd7.node /dev/mtd7
expect_has /tmp/run.out "BakEnv Failed to erase flash stFhEraseInfo (0x0, 0x20000), lRet=-1" "backup erase refused"
expect_has /tmp/run.out "result=-1" "backup erase result"
region /dev/mtd2 0 0x80000 > "$SIM_OUT/env-restored.bin"
[ "$written" = 0 ] || fail "the stand-in backup was written"
finish
