# shellcheck shell=sh
# Guest side of the power-cut campaign:  . /usr/lib/sim/power.sh
#   power_init             spares this scenario's session from the cuts,
#                          writes the board's flash as before the job
#   power_count            runs the job once without a cut, keeps its list
#                          of flash operations in $SIM_OUT/ops.txt
#   power_points SET       cut points of SET (env, uboot, kernel, program,
#                          first) from that list, every one with
#                          /sim-power/all holding 1, else a CI sample
#   power_cut K [1]        restores the board, cuts at operation K (1: the
#                          cut write half done), restarts
#                          the board, checks what the cut left, runs the same
#                          job again and checks what the re-run left
#   power_summary          the tally of every cut; exit status 1 on a failure
#   power_env_stale        cuts at every operation of the first refresh with
#                          both copies stale (valid over neither size)
#   power_env_erased       the job with both copies erased: neither written
#   power_env_altered K    write K of a refresh stores other bytes than it
#                          was given and is reported done: the read-back
#                          fails the job, the other copy stays
# The job: an update of everything and the boot loader by HTTP, answering
# the boot loader's question, staying up at the end (-wait) so the next cut
# can follow without a reboot.
# Another board (the eMMC one: /usr/lib/sim/power-emmc.sh) sets IMAGES and
# ENV_DEVS before sourcing this and defines the board hooks after it: put,
# env_restore, env_kept, env_rerun_ok, power_untouched, power_board_init.
P=/sim-power
CUT=/sys/module/simcut/parameters
MTD=/usr/lib/sim/mtd
JOB="-httpget http://127.0.0.1/Program.bin all u-boot -wait"
IMAGES=${IMAGES:-"mtd1:u-boot.bin mtd4:uImage mtd5:program.img"}
ENV_DEVS=${ENV_DEVS:-"mtd2 mtd7"}
BLOCK=131072
RECORD=/var/runtime/log/update_record.log
power_failed=0 power_tried=0 env_lost=0 rerun_failed=0 record_ahead=0 dirty=1
for i in $IMAGES; do eval "n_${i%%:*}_old=0 n_${i%%:*}_new=0 n_${i%%:*}_torn=0"; done

fail() { echo "FAIL $*"; power_failed=$((power_failed + 1)); }

size_of() { stat -c %s "$1"; }

# Writes FILE to the first blocks of DEV, as it was before the job.
put() {
    blocks=$((($(size_of "$2") + BLOCK - 1) / BLOCK))
    $MTD/flash_erase -q "/dev/$1" 0 "$blocks" && $MTD/nandwrite -q -p "/dev/$1" "$2"
}

# The two copies before the job, and the blocks that count as the
# environment from before (the data of either copy under a valid CRC).
ENV_BEFORE=$P/env-before.bin BAK_BEFORE=$P/bak-before.bin ENV_OK=$P/env-ok
env_restore() {
    put mtd2 $ENV_BEFORE || fail "restore mtd2"
    put mtd7 $BAK_BEFORE || fail "restore mtd7"
}

# Partition of IMAGES that receives IMG.
image_dev() { for i in $IMAGES; do [ "${i#*:}" = "$1" ] && echo "${i%%:*}"; done; }

power_board_init() { :; }

power_restore() {
    [ "$dirty" = 1 ] || return 0
    echo 0 > $CUT/cut_at
    [ -e $CUT/alter_at ] && echo 0 > $CUT/alter_at
    for i in $IMAGES; do put "${i%%:*}" "$P/old/${i#*:}" || fail "restore ${i%%:*}"; done
    env_restore
    cp $P/record-before $RECORD
    sync
    dirty=0
}

power_init() {
    power_board_init
    stat=$(cat /proc/$$/stat); stat=${stat##*) }
    # shellcheck disable=SC2086  # the fields of the process's stat
    set -- $stat
    echo "$4" > $CUT/spare_sid
    echo 1 > $CUT/trace
    printf 'y\r' > "$SIM_OUT/answer"
    power_restore
}

# Runs the job in a session of its own (the one a cut ends).
run_job() {
    dirty=1
    # shellcheck disable=SC2086  # the job's arguments, one word each
    setsid update $JOB < "$SIM_OUT/answer" > "$SIM_OUT/job.out" 2>&1
    rc=$?
}

# The board restarts: init ends every process and empties the RAM.
power_cycle() {
    rm -f /.power-cycled
    kill -USR1 1
    n=0
    until [ -e /.power-cycled ]; do
        n=$((n + 1))
        [ $n -lt 600 ] || { fail "power cycle did not finish"; return 1; }
        usleep 100000
    done
}

# old, new or torn: what partition DEV holds where FILE goes.
state_of() {
    sz=$(size_of "$P/old/$2")
    head -c "$sz" "/dev/$1" > /tmp/.part 2>/dev/null
    if cmp -s /tmp/.part "$P/old/$2"; then echo old
    elif cmp -s /tmp/.part "$P/new/$2"; then echo new
    else echo torn; fi
    rm -f /tmp/.part
}

# DEV holds a CRC-valid environment with data from before the job (over
# one of SIZES, default both).
env_ok() {
    for f in "$ENV_OK"/*; do
        sz=${f##*/}; sz=${sz%%-*}
        case " ${2:-131072 524288} " in *" $sz "*) ;; *) continue ;; esac
        head -c "$sz" "/dev/$1" 2>/dev/null | cmp -s - "$f" && return 0
    done
    return 1
}

# DEV holds an erased block under a valid CRC: the boot loader would read a
# valid, empty environment.
env_erased_valid() {
    for f in "$P"/erased-valid/*; do
        sz=${f##*/}; sz=${sz%%-*}
        head -c "$sz" "/dev/$1" 2>/dev/null | cmp -s - "$f" && return 0
    done
    return 1
}

# The boot environment after a cut: a copy holds the data from before (of
# copies that started stale: neither copy is erased under a valid CRC).
env_kept() {
    if [ "$ENV_OK" = $P/env-ok-stale ]; then
        ! env_erased_valid mtd2 && ! env_erased_valid mtd7
        return
    fi
    env_ok mtd2 || env_ok mtd7
}

# After a re-run (WHAT names it): both copies valid over the new size with
# the data from before.
env_rerun_ok() {
    _ok=0
    for d in mtd2 mtd7; do env_ok $d 131072 || { _ok=1; fail "$1 left $d without the environment from before"; }; done
    for d in mtd2 mtd7; do ! env_erased_valid $d || { _ok=1; fail "$1 left $d erased under a valid CRC"; }; done
    return $_ok
}

# A cut before the first operation: every partition as it was.
power_untouched() {
    for d in mtd2 mtd7; do
        case $d in mtd2) f=$ENV_BEFORE ;; mtd7) f=$BAK_BEFORE ;; esac
        head -c "$(size_of "$f")" /dev/$d | cmp -s - "$f" || fail "cut 1: $d changed"
    done
    for i in $IMAGES; do eval "st=\$st_${i%%:*}"; [ "$st" = old ] || fail "cut 1: ${i%%:*} $st"; done
    # Past the images every block is as erased as before.
    for i in $IMAGES; do
        d=${i%%:*}; sz=$(size_of "$P/old/${i#*:}")
        left=$(tail -c +$((sz + 1)) "/dev/$d" | tr -d '\377' | wc -c)
        [ "$left" = 0 ] || fail "cut 1: $d written past its image"
    done
}

# old: the record from before; plus1: that record and one entry of this
# package; anything else is bad.
record_state() {
    if cmp -s $RECORD $P/record-before; then echo old; return; fi
    if [ "$(grep -c Previous $RECORD 2>/dev/null)" = 4 ] && head -n 9 $RECORD | cmp -s - $P/record-before &&
       [ "$(sed -n 10p $RECORD)" = "Previous Verion: KQDXS410U036Y12" ] &&
       [ "$(sed -n 11p $RECORD)" = "Upgraded Verion: SIMNVR410N9Y002" ] && [ "$(wc -l < $RECORD)" = 12 ]; then
        echo plus1; return
    fi
    echo bad
}

power_count() {
    power_restore
    echo 0 > $CUT/ops
    run_job
    [ "$rc" = 0 ] || { fail "job without a cut ended with $rc"; cat "$SIM_OUT/job.out"; }
    cp /proc/simcut_ops "$SIM_OUT/ops.txt"
    total=$(wc -l < "$SIM_OUT/ops.txt")
    echo "job without a cut: $total flash operations"
    power_cycle
}

# Cut points of one set, from the counted operations. Every operation of
# the boot environment and the boot loader; of an image, in CI the first
# and last operations of its first and last erase blocks and an even spread
# over the rest (POWER_SPREAD per image), or every one.
power_points() {
    all=$(cat $P/all 2>/dev/null)
    case $1 in
    first) echo 1; return ;;
    env) awk -v e=" $ENV_DEVS " 'index(e, " " $3 " ") {print $1}' "$SIM_OUT/ops.txt"; return ;;
    uboot) img=u-boot.bin ;;
    kernel) img=uImage ;;
    program) img=program.img ;;
    esac
    dev=$(image_dev "$img")
    if [ "$1" = uboot ] || [ "$all" = 1 ]; then
        awk -v d="$dev" '$3 == d {print $1}' "$SIM_OUT/ops.txt"
        return
    fi
    last=$(( ($(size_of "$P/new/$img") - 1) / BLOCK * BLOCK ))
    awk -v d="$dev" -v last="$last" -v spread="${POWER_SPREAD:-8}" -v B="$BLOCK" '
        $3 != d {next}
        { n++; op[n] = $1; blk = int($4 / B) * B; grp[n] = $2 " " blk
          edge[n] = (blk == 0 || blk == last) }
        END {
            # The first two and the last two operations of each kind in the
            # first and the last erase block of the image.
            for (i = 1; i <= n; i++) if (edge[i]) {
                if (grp[i] != grp[i-1] || grp[i] != grp[i-2] || grp[i] != grp[i+1] || grp[i] != grp[i+2]) pick[i] = 1
            }
            pick[1] = 1; pick[n] = 1
            for (s = 1; s <= spread; s++) pick[int(s * n / (spread + 1))] = 1
            for (i = 1; i <= n; i++) if (pick[i]) print op[i]
        }' "$SIM_OUT/ops.txt"
}

# What a cut left: each image's state (st_<dev>, and " <dev> <state>..."
# in $line), the environment (env_state kept or lost), the record (rec: old,
# plus1 or bad) and whether it names the new version over an image that is
# not new (ahead 1). MSG begins each failure.
cut_left() {
    msg=$1 line="" ahead=0
    for i in $IMAGES; do
        st=$(state_of "${i%%:*}" "${i#*:}")
        eval "st_${i%%:*}=$st"
        line="$line ${i%%:*} $st"
    done
    if env_kept; then env_state=kept; else env_state=lost; fail "$msg: no valid environment from before"; fi
    rec=$(record_state)
    [ "$rec" = bad ] && fail "$msg: record neither the old one nor the old one plus one entry"
    # A record of the new version only once every partition is new.
    if [ "$rec" = plus1 ]; then
        for i in $IMAGES; do
            eval "st=\$st_${i%%:*}"
            [ "$st" = new ] || { ahead=1; fail "$msg: the record claims the new version over ${i%%:*} $st"; }
        done
    fi
}

# The same job again after cut_left: ok 1 when it succeeded and left every
# image new, the environment from before and one record entry more.
rerun_ok() {
    msg=$1
    echo 0 > $CUT/ops
    run_job
    ok=1
    [ "$rc" = 0 ] || { ok=0; fail "$msg: re-run ended with $rc"; tail -n 15 "$SIM_OUT/job.out"; }
    for i in $IMAGES; do
        st=$(state_of "${i%%:*}" "${i#*:}")
        [ "$st" = new ] || { ok=0; fail "$msg: re-run left ${i%%:*} $st"; }
    done
    env_rerun_ok "$msg: re-run" || ok=0
    rec2=$(grep -c Previous $RECORD 2>/dev/null)
    want=4; [ "$rec" = plus1 ] && want=5
    [ "$rec2" = "$want" ] || { ok=0; fail "$msg: record has $rec2 entries after the re-run, want $want"; }
}

power_cut() {
    k=$1
    power_tried=$((power_tried + 1))
    power_restore
    echo "${2:-0}" > $CUT/tear
    echo 0 > $CUT/ops
    echo "$k" > $CUT/cut_at
    run_job
    what=$(sed -n "${k}p" "$SIM_OUT/ops.txt" | cut -d' ' -f2-5)
    if [ "$(cat $CUT/tripped)" != 1 ]; then fail "cut $k ($what): the job ended ($rc) before its cut"; fi
    # The operation cut is the one counted without a cut.
    got=$(sed -n "${k}p" /proc/simcut_ops | cut -d' ' -f2-5)
    [ "$got" = "$what" ] || fail "cut $k: operation $got, counted $what"
    power_cycle
    # Nothing reaches the flash after the cut, nor after the restart (the
    # page cache lost what it held).
    left=$(cat $CUT/ops)
    [ "$left" = "$k" ] || fail "cut $k: $((left - k)) operations reached the flash after the cut"
    cut_left "cut $k ($what)"
    for i in $IMAGES; do
        eval "st=\$st_${i%%:*}"
        eval "n_${i%%:*}_$st=\$((n_${i%%:*}_$st + 1))"
    done
    line="cut $k ($what$([ "${2:-0}" = 1 ] && echo ", half done")):$line"
    if [ "$env_state" = kept ]; then line="$line, env kept"; else env_lost=$((env_lost + 1)); fi
    line="$line, record $rec"
    record_ahead=$((record_ahead + ahead))
    if [ "$k" = 1 ]; then power_untouched; fi
    rerun_ok "cut $k"
    [ $ok = 1 ] || { rerun_failed=$((rerun_failed + 1)); cp "$SIM_OUT/job.out" "$SIM_OUT/rerun-$k.out"; }
    echo "$line, re-run $([ $ok = 1 ] && echo ok || echo FAILED)"
    power_cycle
}

# Both copies stale (valid over neither size, each with data of its own):
# a cut at each write of the first refresh, whole and half done (the first
# copy erased or half written, then the second). After each cut no copy is
# erased under a valid CRC; the re-run leaves both valid with the data of
# one of them. A cut erase is refused whole, which leaves the copies as a
# cut before it does; the second refresh starts from two valid copies, as
# in the campaign above.
power_env_stale() {
    ENV_BEFORE=$P/stale-env.bin BAK_BEFORE=$P/stale-bak.bin ENV_OK=$P/env-ok-stale dirty=1
    for k in $(power_points env | head -n 4); do
        [ "$(sed -n "${k}p" "$SIM_OUT/ops.txt" | cut -d' ' -f2)" = write ] || continue
        power_cut "$k"
        power_cut "$k" 1
    done
    ENV_BEFORE=$P/env-before.bin BAK_BEFORE=$P/bak-before.bin ENV_OK=$P/env-ok dirty=1
}

# Both copies erased: the boot loader runs on its built-in environment.
# Neither refresh writes a copy, and the job goes on to its end.
power_env_erased() {
    power_restore
    for d in mtd2 mtd7; do $MTD/flash_erase -q /dev/$d 0 0 || fail "erase $d"; done
    echo 0 > $CUT/ops
    run_job
    [ "$rc" = 0 ] || { fail "both erased: the job ended with $rc"; tail -n 15 "$SIM_OUT/job.out"; }
    n=$(grep -c 'Env and BakEnv are both erased: nothing to refresh' "$SIM_OUT/job.out")
    [ "$n" = 2 ] || fail "both erased: $n of the two refreshes said so"
    n=$(grep -c 'no need to update envcrc bakenvcrc' "$SIM_OUT/job.out")
    [ "$n" = 2 ] || fail "both erased: $n of the two refreshes went on as not needed"
    for d in mtd2 mtd7; do
        left=$(head -c 524288 /dev/$d | tr -d '\377' | wc -c)
        [ "$left" = 0 ] || fail "both erased: $d written ($left bytes not erased)"
    done
    n=$(awk -v e=" $ENV_DEVS " 'index(e, " " $3 " ")' /proc/simcut_ops | wc -l)
    [ "$n" = 0 ] || fail "both erased: $n flash operations on the environment"
    for i in $IMAGES; do
        st=$(state_of "${i%%:*}" "${i#*:}")
        [ "$st" = new ] || fail "both erased: the job left ${i%%:*} $st"
    done
    echo "both copies erased: job status $rc, environment operations $n"
    power_cycle
}

# The K-th environment operation of the job (a write) stores its data with
# one byte changed and is reported done. The read-back fails the refresh
# with the offset of the chunk that differs, before the other copy is
# touched (or after it was rewritten and read back); with "rerun" the same
# job again mends the bad copy from its twin.
#   power_env_altered K [rerun]
power_env_altered() {
    rerun=${2:-}
    k=$(power_points env | sed -n "${1}p")
    # shellcheck disable=SC2046  # the operation's fields
    set -- $(sed -n "${k}p" "$SIM_OUT/ops.txt")
    op=$2 dev=$3 ofs=$4 len=$5
    [ "$op" = write ] || { fail "altered: operation $k is a $op"; return; }
    power_restore
    echo 0 > $CUT/ops
    echo "$k" > $CUT/alter_at
    run_job
    [ "$(cat $CUT/altered)" = "$k" ] || fail "altered: write $k was not altered"
    case $dev in mtd2) who=Env other=mtd7 before=$BAK_BEFORE ;; *) who=BakEnv other=mtd2 before=$ENV_BEFORE ;; esac
    at=$(printf '0x%x' $(((ofs + len / 2) / 8192 * 8192)))
    [ "$rc" = 255 ] || fail "altered $dev: the job ended with $rc"
    seen="no read-back failure"
    if grep -qF "$who Failed to verify flash at $at" "$SIM_OUT/job.out"; then seen="$who read-back failed at $at"
    else fail "altered $dev: no read-back failure at $at"; fi
    grep -qF "failed to update back env iRet -1." "$SIM_OUT/job.out" || fail "altered $dev: refresh failure not reported"
    # The other copy: as before the job when it was still to come, else
    # rewritten with the data from before.
    if [ "$(awk -v d=$other '$3 == d' /proc/simcut_ops | wc -l)" = 0 ]; then
        head -c "$(size_of "$before")" /dev/$other | cmp -s - "$before" || fail "altered $dev: $other changed"
        how="as before"
    else
        env_ok $other 131072 || fail "altered $dev: $other without the environment from before"
        how="rewritten, valid"
    fi
    rec=$(record_state)
    [ "$rec" = old ] || fail "altered $dev: record $rec after the failed job"
    echo "altered write $k ($dev): job status $rc, $seen, $other $how"
    echo 0 > $CUT/alter_at
    power_cycle
    [ "$rerun" = rerun ] || return 0
    rerun_ok "altered write $k"
    [ $ok = 1 ] || { rerun_failed=$((rerun_failed + 1)); cp "$SIM_OUT/job.out" "$SIM_OUT/rerun-altered-$k.out"; }
    echo "altered write $k: re-run $([ $ok = 1 ] && echo ok || echo FAILED)"
    power_cycle
}

power_summary() {
    s="power $SIM_NAME: cut points tried $power_tried"
    for i in $IMAGES; do
        d=${i%%:*}
        eval "s=\"\$s; $d ${i#*:} old \$n_${d}_old new \$n_${d}_new torn \$n_${d}_torn\""
    done
    s="$s; environment lost $env_lost; re-runs failed $rerun_failed"
    s="$s; record ahead of the flash $record_ahead"
    echo "$s" | tee "$SIM_OUT/summary"
    [ "$power_failed" = 0 ] || { echo "$power_failed check(s) failed"; exit 1; }
    echo "all checks passed"
    exit 0
}

# The whole campaign of one scenario: SET as for power_points; PART of
# PARTS takes every PARTS-th point from the PART-th (so a set splits into
# scenarios that run side by side); PART may be a list (2,3,4 of 4: the
# points the first quarter leaves). /sim-power/part holding I/N overrides
# them. Writes of the boot environment are also cut half done.
power_campaign() {
    power_campaign_cuts "$@"
    power_summary
}
power_campaign_cuts() {
    set_name=$1 part=${2:-1} parts=${3:-1}
    split=$(cat $P/part 2>/dev/null)
    if [ -n "$split" ]; then part=${split%/*} parts=${split#*/}; fi
    power_init
    power_count
    for k in $(power_points "$set_name" | awk -v i="$part" -v n="$parts" '
            BEGIN { c = split(i, list, ","); for (j = 1; j <= c; j++) take[list[j] % n] = 1 }
            (NR % n) in take'); do
        power_cut "$k"
        if [ "$set_name" = env ] && [ "$(sed -n "${k}p" "$SIM_OUT/ops.txt" | cut -d' ' -f2)" = write ]; then
            power_cut "$k" 1
        fi
    done
}

# Interruption without a power cut. The job is started, and once it reaches
# STEP it is killed with SIG (KILL or TERM): its session must be empty at
# once, the flash must not change from then on, and the same job run again
# on the board as the kill left it (no restart) must succeed.
#   power_kill STEP SIG
# STEP: download, checks, decrypt, kernel, program, uboot (each in the
# middle of its writes), record, reboot (the job then runs without -wait:
# its reboot wait is the step).
job_alive() {
    for d in /proc/[0-9]*; do
        [ -e "$d/exe" ] || continue
        stat=$(cat "$d/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        # shellcheck disable=SC2086  # the fields of the process's stat
        set -- $stat
        [ "$4" = "$jobpid" ] && return 0
    done
    return 1
}
first_op() { awk -v d="$1" -v t="$2" '$3 == d && $2 == t {print $1; exit}' "$SIM_OUT/ops.txt"; }
reached() {
    case $1 in
    download) [ -e /tmp/Program.bin ] ;;
    checks) grep -q 'Launch update cmd (' "$SIM_OUT/job.out" ;;
    decrypt) grep -q 'To decrypt -f' "$SIM_OUT/job.out" ;;
    kernel|program|uboot) [ "$(cat $CUT/held)" = "$hold" ] ;;
    record) ! cmp -s $RECORD $P/record-before ;;
    reboot) grep -q 'System reboot now' "$SIM_OUT/job.out" ;;
    esac
}
power_kill() {
    step=$1 sig=$2 job=$JOB
    [ "$step" = reboot ] && job=${JOB% -wait}
    power_tried=$((power_tried + 1))
    power_restore
    echo 0 > $CUT/ops
    # A write phase is caught in the middle: one of its operations waits
    # in the flash driver until the kill.
    case $step in
    kernel) hold=$(($(first_op mtd4 write) + 40)) ;;
    program) hold=$(($(first_op mtd5 write) + 100)) ;;
    uboot) hold=$(($(first_op mtd1 write) + 20)) ;;
    *) hold=0 ;;
    esac
    echo $hold > $CUT/hold_at
    dirty=1
    # shellcheck disable=SC2086  # the job's arguments, one word each
    setsid update $job < "$SIM_OUT/answer" > "$SIM_OUT/job.out" 2>&1 &
    jobpid=$!
    n=0
    until reached "$step"; do
        n=$((n + 1))
        kill -0 $jobpid 2>/dev/null || break
        [ $n -lt 20000 ] || break
        usleep 5000
    done
    if ! kill -0 $jobpid 2>/dev/null; then
        fail "kill at $step: the job ended before it got there"; echo 0 > $CUT/hold_at; wait $jobpid; power_cycle; return
    fi
    at=$(cat $CUT/ops)
    kill -"$sig" "$jobpid"
    wait $jobpid
    rc=$?
    n=0
    while job_alive && [ $n -lt 40 ]; do usleep 50000; n=$((n + 1)); done
    line="kill -$sig at $step (flash operation $at, status $rc):"
    if job_alive; then
        fail "kill -$sig at $step: processes of the job still run"
        ps -o pid,ppid,args 2>/dev/null | head -20
        line="$line processes left,"
    fi
    echo 0 > $CUT/hold_at
    o1=$(cat $CUT/ops); sleep 2; o2=$(cat $CUT/ops)
    [ "$o1" = "$o2" ] || fail "kill -$sig at $step: $((o2 - o1)) flash operations after the kill"
    line="$line $((o1 - at)) flash operations after the kill, $((o2 - o1)) later"
    # The same job again, on the board as it is.
    echo 0 > $CUT/ops
    # shellcheck disable=SC2086  # the job's arguments, one word each
    setsid update $job < "$SIM_OUT/answer" > "$SIM_OUT/job2.out" 2>&1
    rc=$?
    ok=1
    [ "$rc" = 0 ] || { ok=0; fail "kill -$sig at $step: second run ended with $rc"; tail -n 15 "$SIM_OUT/job2.out"; }
    for i in $IMAGES; do
        st=$(state_of "${i%%:*}" "${i#*:}")
        [ "$st" = new ] || { ok=0; fail "kill -$sig at $step: second run left ${i%%:*} $st"; }
    done
    for d in mtd2 mtd7; do env_ok $d 131072 || { ok=0; fail "kill -$sig at $step: $d without the environment from before"; }; done
    [ $ok = 1 ] || { rerun_failed=$((rerun_failed + 1)); cp "$SIM_OUT/job2.out" "$SIM_OUT/second-$step-$sig.out"; }
    echo "$line, second run $([ $ok = 1 ] && echo ok || echo FAILED)"
    power_cycle
}

# The kills of one or more signals (default KILL and TERM) at every step,
# or at the steps POWER_KILL_STEPS lists.
#   power_kill_campaign [SIG...]
power_kill_campaign() {
    [ $# -gt 0 ] || set -- KILL TERM
    steps=${POWER_KILL_STEPS:-download checks decrypt kernel program uboot record reboot}
    power_init
    power_count
    for step in $steps; do
        for sig in "$@"; do power_kill "$step" "$sig"; done
    done
    s="power $SIM_NAME: kills tried $power_tried; second runs failed $rerun_failed"
    echo "$s" | tee "$SIM_OUT/summary"
    [ "$power_failed" = 0 ] || { echo "$power_failed check(s) failed"; exit 1; }
    echo "all checks passed"
    exit 0
}
