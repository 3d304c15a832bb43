# shellcheck shell=sh
# The eMMC board's side of the power-cut campaign:  . /usr/lib/sim/power-emmc.sh
# (instead of power.sh, which it sources). The images go to the card's
# partitions (boot loader mmcblk0p1, kernel p4, application p5); the board's
# boot environment is not on the card for this profile, so the card's env
# and backenv partitions (p2, p7) hold the environment blocks from before and
# must come out of every cut and re-run unchanged. A flash operation is one
# write request the card's queue hands to its driver (simcut's blk).
# shellcheck disable=SC2034  # read by power.sh
IMAGES="mmcblk0p1:u-boot.bin mmcblk0p4:uImage mmcblk0p5:program.img"
# shellcheck disable=SC2034  # read by power.sh
ENV_DEVS="mmcblk0p2 mmcblk0p7"
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
# Every partition of the card a job could reach.
CARD_PARTS="mmcblk0p1 mmcblk0p2 mmcblk0p3 mmcblk0p4 mmcblk0p5 mmcblk0p6 mmcblk0p7 mmcblk0p15"

# Writes FILE to the start of DEV, on the card when dd returns.
put() { dd if="$2" of="/dev/$1" bs=65536 conv=notrunc,fsync 2>/dev/null; }

# The card's partitions, one digest each.
card_sums() { for d in $CARD_PARTS; do echo "$d $(sha256sum < "/dev/$d" | cut -d' ' -f1)"; done; }

env_restore() {
    put mmcblk0p2 "$P/env-before.bin" || fail "restore mmcblk0p2"
    put mmcblk0p7 "$P/bak-before.bin" || fail "restore mmcblk0p7"
    # Before the cut at the first operation: the whole card as it is.
    if [ "${k:-}" = 1 ]; then card_sums > "$P/card-before"; fi
}

env_same() { head -c "$(size_of "$2")" "/dev/$1" | cmp -s - "$2"; }
env_kept() { env_same mmcblk0p2 "$P/env-before.bin" && env_same mmcblk0p7 "$P/bak-before.bin"; }
env_rerun_ok() {
    env_kept && return 0
    fail "$1 changed the card's env or backenv partition"
    return 1
}

# Read back from the card after the restart (the page cache was dropped).
power_untouched() {
    for i in $IMAGES; do eval "st=\$st_${i%%:*}"; [ "$st" = old ] || fail "cut 1: ${i%%:*} $st"; done
    card_sums > "$P/card-after"
    cmp -s "$P/card-before" "$P/card-after" || fail "cut 1: the card changed: $(diff "$P/card-before" "$P/card-after" | grep '^+m' | cut -c2- | cut -d' ' -f1 | tr '\n' ' ')"
}

power_board_init() {
    echo /dev/mmcblk0 > "$CUT/blk" || fail "simcut does not watch the card"
}

# The card refuses a write at operation K and every one after it, with no
# power loss: the job runs in this session, which the cut spares. The
# writer must report the partition failed (dd ends only once the card took
# the data) and the record must stay as it was; then the board restarts.
power_refuse() {
    k=$1
    power_restore
    echo 0 > "$CUT/ops"
    echo "$k" > "$CUT/cut_at"
    dirty=1
    # shellcheck disable=SC2086  # the job's arguments, one word each
    update $JOB < "$SIM_OUT/answer" > "$SIM_OUT/refuse.out" 2>&1
    rc=$?
    what=$(sed -n "${k}p" "$SIM_OUT/ops.txt" | cut -d' ' -f2-5)
    dev=$(echo "$what" | cut -d' ' -f2)
    line="card refuses $k and later ($what): job status $rc"
    [ "$(cat "$CUT/tripped")" = 1 ] || fail "refuse $k: the job ended before the card refused a write"
    [ "$rc" != 0 ] || fail "refuse $k: the job reported success over a write the card refused"
    if grep -q "update /dev/$dev failed!" "$SIM_OUT/refuse.out"; then line="$line, $dev failed"; else
        fail "refuse $k: /dev/$dev not reported failed"; tail -n 15 "$SIM_OUT/refuse.out"; fi
    rec=$(record_state)
    [ "$rec" = old ] || fail "refuse $k: record $rec after a failed write"
    echo "$line, record $rec"
    power_cycle
}

# simcut lets the card go and watches it again: let go, its writes are not
# counted (the queue has its own operations back); watched, they are; a
# partition is refused.
card_watch_check() {
    echo "" > "$CUT/blk"
    echo 0 > "$CUT/ops"
    dd if=/dev/zero of=/dev/mmcblk0p6 bs=65536 count=4 conv=fsync 2>/dev/null
    n0=$(cat "$CUT/ops")
    echo /dev/mmcblk0 > "$CUT/blk"
    dd if=/dev/zero of=/dev/mmcblk0p6 bs=65536 count=4 conv=fsync 2>/dev/null
    n1=$(cat "$CUT/ops")
    # A partition is not a disk: refused, and none is watched then.
    if echo /dev/mmcblk0p4 > "$CUT/blk" 2>/dev/null; then fail "blk took a partition"; fi
    [ -z "$(cat "$CUT/blk")" ] || fail "blk watches $(cat "$CUT/blk") after a refused partition"
    echo /dev/mmcblk0 > "$CUT/blk"
    [ "$n0" = 0 ] || fail "card let go: $n0 writes counted"
    [ "$n1" -ge 1 ] || fail "card watched again: no write counted"
    [ "$(cat "$CUT/blk")" = /dev/mmcblk0 ] || fail "blk reads $(cat "$CUT/blk")"
    tail -n 1 /proc/simcut_ops | grep -q '^[0-9]* write mmcblk0p6 0 ' || fail "last operation: $(tail -n 1 /proc/simcut_ops)"
    echo "card let go: $n0 writes counted; watched again: $n1"
}
