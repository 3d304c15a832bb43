# shellcheck shell=sh
# Guest side of a real power cut of the VM (sim/powercut-vm). Each boot does
# one step, named in /sim-power/vm-mode:
#   setup          formats the configuration partition (JFFS2, with the
#                  device's /var/runtime) and writes the board as before the
#                  job; the host keeps the disk as the flash before the job
#   count          runs the job without a cut; ops.txt lists its operations
#   cut ops K      starts the job and, once K flash operations are done,
#                  says "VMCUT: kill now" on the console: the host kills qemu
#                  (the job runs on until the kill lands)
#   cut hold K     the same, with operation K held in the flash driver, so
#                  the kill lands before it reaches the flash
#   cut text WORDS the same once the job has printed WORDS
#   cut record     the same once the update record has changed
#   check          a cold boot after the kill: what the cut left, then the
#                  same job again and what that left (cut.txt)
# shellcheck source=sim/scenarios/power/lib/guest.sh
. /usr/lib/sim/power.sh
RT=/var/runtime

# The partitions are NOR-like (block2mtd: any write length, no bad blocks).
put() {
    blocks=$((($(size_of "$2") + BLOCK - 1) / BLOCK))
    "$MTD/flash_erase" -q "/dev/$1" 0 "$blocks" && dd if="$2" of="/dev/$1" bs="$BLOCK" 2>/dev/null
}
mount_runtime() { mount -t jffs2 /dev/mtdblock3 $RT || fail "mount of the configuration partition"; }
vm_say() { echo "VMCUT: $*" > /dev/console; }
done_step() {
    [ "$power_failed" = 0 ] || { echo "$power_failed check(s) failed"; exit 1; }
    echo "all checks passed"
    exit 0
}

read -r mode how arg < "$P/vm-mode"
printf 'y\r' > "$SIM_OUT/answer"
echo 1 > "$CUT/trace"
echo 0 > "$CUT/ops"
[ -e "$P/nosync" ] && echo 0 > "$CUT/sync"
case $mode in
setup)
    cp -a $RT /tmp/runtime
    "$MTD/flash_erase" -q -j /dev/mtd3 0 0 || fail "format of mtd3"
    mount_runtime
    cp -a /tmp/runtime/. $RT/
    dirty=1
    power_restore
    umount $RT || fail "umount $RT"
    sync
    echo "board written as before the job: $(cat "$CUT/ops") flash operations"
    done_step ;;
count)
    mount_runtime
    run_job
    cp /proc/simcut_ops "$SIM_OUT/ops.txt"
    [ "$rc" = 0 ] || { fail "job without a cut ended with $rc"; tail -n 20 "$SIM_OUT/job.out"; }
    for i in $IMAGES; do
        st=$(state_of "${i%%:*}" "${i#*:}")
        [ "$st" = new ] || fail "job without a cut left ${i%%:*} $st"
    done
    echo "job without a cut: $(wc -l < "$SIM_OUT/ops.txt") flash operations; record $(record_state)"
    done_step ;;
cut)
    mount_runtime
    [ "$how" = hold ] && echo "$arg" > "$CUT/hold_at"
    # shellcheck disable=SC2086  # the job's arguments, one word each
    setsid update $JOB < "$SIM_OUT/answer" > "$SIM_OUT/job.out" 2>&1 &
    jobpid=$!
    while :; do
        case $how in
        ops) read -r o < "$CUT/ops"; [ "$o" -ge "$arg" ] && break ;;
        hold) read -r h < "$CUT/held"; [ "$h" = "$arg" ] && break ;;
        text) grep -qF "$arg" "$SIM_OUT/job.out" && break ;;
        record) cmp -s "$RECORD" "$P/record-before" || break ;;
        esac
        kill -0 $jobpid 2>/dev/null || { fail "the job ended before the cut ($how $arg)"; wait $jobpid; done_step; }
        usleep 2000
    done
    read -r o < "$CUT/ops"
    vm_say "kill now at flash operation $o"
    # The host ends the VM; the job goes on until it does.
    sleep 600
    fail "the VM was not killed" ;;
check)
    mount_runtime
    cut_left cut
    line="left:$line"
    for d in mtd2 mtd7; do
        if env_ok $d; then line="$line $d valid"; else line="$line $d invalid"; fi
    done
    line="$line, record $rec"
    echo "$line"
    # The same job again, on the board as the cold boot found it.
    rerun_ok cut
    rerun=ok; [ "$ok" = 1 ] || rerun=FAILED
    echo "re-run $rerun ($(cat "$CUT/ops") flash operations)"
    # shellcheck disable=SC2154  # st_mtd1, st_mtd4, st_mtd5: set by power.sh's cut_left (eval)
    echo "mtd1 $st_mtd1 mtd4 $st_mtd4 mtd5 $st_mtd5 env $env_state record $rec rerun $rerun ahead $ahead" > "$SIM_OUT/cut.txt"
    done_step ;;
*) fail "unknown step $mode" ;;
esac
done_step
