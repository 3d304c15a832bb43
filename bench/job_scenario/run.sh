# shellcheck shell=sh
# The whole-job benchmark (bench/job_compare runs it and prints its tables).
# One job, `update ... all u-boot -w` on a signed, encrypted package of
# 72 MB, three ways, and its parts alone, in the same VM, in rounds whose
# order turns each round. Before every job the board is as a device before
# an update: the partitions it writes erased, the services running, no RAM
# copies or mounts of an earlier job, the caches dropped. After every job
# each image it wrote is read back and compared (sim-installed): a job that
# fails or leaves other bytes is reported so, never timed as a good one.
# One line per run into $SIM_OUT/bench.txt:
#   job KIND ROUND US STATUS MAXRSS_KIB CPU_US TASKS VERDICT
#   part NAME ROUND US STATUS MAXRSS_KIB CPU_US TASKS VERDICT
#   waits KIND ROUND PID NAME FUNCTION ASKED_US COUNT TOOK_US   (the sleeps of each process)
#   stops KIND ROUND N        (service stops: "mt unitwarden set smart stop" calls)
#   note TEXT
# KIND is ram (-local from a folder in RAM), stick (-local from a FAT file
# system on a loop device: not RAM, so the job copies the package to /tmp),
# http (-httpget from lighttpd in the guest); the parts are read-ram,
# read-stick, sha256sum, checks (fwpack inspect: the device's CRC, digest
# and signature check), check-job (update -check), decrypt (the job's six
# aes_decrypt runs at once), erase-mtdN and write-mtdN (Debian's flash_erase
# of the partition and nandwrite of the image), shell-100 (a hundred
# `sh -c 'cat /proc/cmdline'`), curl (curl -o of the package). TASKS are
# the processes and threads started meanwhile (jobtime). The lines each job
# printed, stamped in microseconds, go to $SIM_OUT/lines-KIND-ROUND.txt.
# Written by prepare: rounds, kinds, profile.
# shellcheck source=/dev/null
. /etc/job-bench.conf
B=/usr/lib/sim/bench
MTD=/usr/lib/sim/mtd
P=/srv/www/job/Program.bin
URL=http://127.0.0.1/job/Program.bin
STICK=/mnt/stick
sha=/usr/lib/sim/coreutils/sha256sum
[ -x "$sha" ] || sha=sha256sum
out=$SIM_OUT/bench.txt
R=/.bench
rm -rf "$R"
mkdir -p "$R"
: > "$out"
printf 'y\r' > "$R/answer"
note() { echo "note $*" >> "$out"; }
die() { echo "job bench: $*"; note "setup failed: $*"; exit 1; }

# ---- setup
while read -r m; do
    [ -n "$m" ] && { insmod "$B/modules/$m.ko" || die "insmod $m"; }
done < "$B/modules/list"
size=$(stat -c %s "$P")
want_sha=$($sha "$P" | cut -d' ' -f1)
note "package $size bytes, sha256 $want_sha"
# A stick of 96 MiB with FAT32, as a USB stick comes.
truncate -s 96M /tmp/stick.img || die "stick image"
mkdosfs -F 32 -n STICK /tmp/stick.img > /dev/null || die "mkdosfs"
mkdir -p "$STICK"
losetup /dev/loop0 /tmp/stick.img || die "losetup"
mount -t vfat /dev/loop0 "$STICK" || die "mount vfat"
cp "$P" "$STICK/Program.bin" || die "copy to the stick"
sync
note "stick: $(grep " $STICK " /proc/mounts)"
# What is mounted now stays; what a job mounts (its RAM copies of the
# tools) is undone before the next.
awk '{print $2}' /proc/mounts > "$R/mounts"
mkdir -p /tmp/bench-img

# ---- the state of a device before an update
undo_mounts() {
    awk '{print $2}' /proc/mounts | tac | while read -r mp; do
        grep -qx "$mp" "$R/mounts" || umount -l "$mp" 2>/dev/null
    done
    rm -rf /var/cmdtmp
}
start_services() {
    for s in daemon core postgres jffs2_gcd_mtd0; do
        pidof "$s" > /dev/null 2>&1 || (setsid "/usr/bin/$s" < /dev/null > /dev/null 2>&1 &)
    done
}
fresh_board() {
    undo_mounts
    for d in mtd1 mtd4 mtd5; do
        $MTD/flash_erase -q "/dev/$d" 0 0 || note "erase of $d before the job failed"
    done
    rm -f /tmp/Program.bin /tmp/memupdate /tmp/busybox /tmp/update_rate.log /tmp/download_stat.log \
        /tmp/psResult /tmp/lnAll.bin /tmp/lnUboot.bin
    : > /var/sim/calls.log
    : > /var/log/update.log
    # The records a job adds to (the update record, the board tools' copies
    # of what they were fed) as before the first job, so rounds stay alike.
    rm -f /var/sim/fed/* /var/runtime/log/update_record.log /var/runtime/log/update.log
    [ -e /.pristine/var/runtime/log/update_record.log ] && cp /.pristine/var/runtime/log/update_record.log /var/runtime/log/
    start_services
    sync
    echo 3 > /proc/sys/vm/drop_caches
}

# ---- timing: timed KIND-OR-PART NAME ROUND COMMAND... prints the line of
# bench.txt without its verdict into $R/t; the command's stamped output
# goes to $R/lines, its sleeps to $R/waits.
timed() {
    what=$1 name=$2 round=$3
    shift 3
    rm -f "$R/waits" "$R/lines"
    t=$(BENCH_WAITS_FILE=$R/waits LD_PRELOAD=$B/waits.so "$B/jobtime" -i "$R/answer" -o "$R/lines" "$@")
    echo "$what $name $round $t" > "$R/t"
    # shellcheck disable=SC2086  # jobtime's words: microseconds, status, ...
    set -- $t
    rc=$2
}
emit() { echo "$(cat "$R/t") $1" >> "$out"; }

# ---- the job, three ways
run_job() {
    kind=$1 round=$2
    case $kind in
    ram)
        rm -rf /tmp/l && mkdir -p /tmp/l && cp "$P" /tmp/l/Program.bin
        set -- -local /tmp/l all u-boot -w ;;
    stick) set -- -local "$STICK" all u-boot -w ;;
    http) set -- -httpget "$URL" all u-boot -w ;;
    esac
    fresh_board
    timed job "$kind" "$round" update "$@"
    verdict=ok
    [ "$rc" = 0 ] || verdict=failed
    if ! sim-installed > "$R/installed" 2>&1; then
        verdict=differs
    fi
    [ "$verdict" = ok ] || { echo "job $kind round $round: $verdict"; cat "$R/installed"; }
    emit "$verdict"
    [ -e "$R/waits" ] && sed "s/^waits /waits $kind $round /" "$R/waits" >> "$out"
    echo "stops $kind $round $(grep -c '^mt unitwarden set smart stop' /var/sim/calls.log)" >> "$out"
    cp "$R/lines" "$SIM_OUT/lines-$kind-$round.txt"
    [ "$round" = 1 ] && { cp /var/log/update.log "$SIM_OUT/update-$kind.log"; cp "$R/installed" "$SIM_OUT/installed-$kind.txt"; }
    rm -rf /tmp/l
}

# ---- the parts, each alone
# Compares LEN bytes of DEV (bad blocks skipped) with FILE.
flash_same() {
    n=$(stat -c %s "$2")
    $MTD/nanddump -q --bb=skipbad -l $(((n + 2047) / 2048 * 2048)) -f /tmp/bench-readback "$1" 2> /dev/null &&
        head -c "$n" /tmp/bench-readback | cmp -s - "$2"
    r=$?
    rm -f /tmp/bench-readback
    return $r
}
# Slot, offset and length of each image the job writes, from sim/pkginfo.
images() { awk '$1 == 0 || $1 == 3 || $1 == 4 {print $1, $2, $3, $5}' /sim-package/images; }
region_sha() { dd if="$1" bs=65536 iflag=skip_bytes,count_bytes skip="$2" count="$3" 2> /dev/null | $sha | cut -d' ' -f1; }
part() {
    name=$1 round=$2 verdict=$3
    emit "$verdict"
    if [ "$verdict" != ok ]; then
        echo "part $name round $round: $verdict"
        cat "$R/lines"
        cp "$R/lines" "$SIM_OUT/lines-$name-$round.txt"
    fi
    [ -e "$R/waits" ] && sed "s/^waits /waits $name $round /" "$R/waits" >> "$out"
    return 0
}
run_parts() {
    round=$1
    undo_mounts
    sync
    echo 3 > /proc/sys/vm/drop_caches
    timed part read-ram "$round" dd if="$P" of=/dev/null bs=262144
    v=ok; [ "$rc" = 0 ] || v=failed; part read-ram "$round" $v
    echo 3 > /proc/sys/vm/drop_caches
    timed part read-stick "$round" dd if="$STICK/Program.bin" of=/dev/null bs=262144
    v=ok; [ "$rc" = 0 ] || v=failed; part read-stick "$round" $v
    timed part sha256sum "$round" "$sha" "$P"
    v=ok; [ "$rc" = 0 ] || v=failed
    grep -q "^[0-9]* $want_sha " "$R/lines" || v=differs
    part sha256sum "$round" $v
    timed part checks "$round" env LD_LIBRARY_PATH=$B/lib "$B/fwpack" inspect "$P" -k /.pub_key
    v=ok; [ "$rc" = 0 ] || v=failed; part checks "$round" $v
    timed part check-job "$round" update -local /srv/www/job all -check -w
    v=ok; [ "$rc" = 0 ] || v=failed; part check-job "$round" $v
    undo_mounts
    # The decryption as the job runs it: six aes_decrypt at once on a copy
    # in RAM; the regions must come out as the images.
    rm -rf /tmp/bench-dec && mkdir -p /tmp/bench-dec && cp "$P" /tmp/bench-dec/Program.bin
    # shellcheck disable=SC2016  # the script of the inner sh
    timed part decrypt "$round" sh -c 'pids=""
        while read -r line; do eval "$line &"; pids="$pids $!"; done < '"$B"'/decrypt.cmds
        rc=0; for p in $pids; do wait $p || rc=1; done; exit $rc'
    v=ok; [ "$rc" = 0 ] || v=failed
    images > "$R/images"
    while read -r slot off len digest; do
        [ "$(region_sha /tmp/bench-dec/Program.bin "$off" "$len")" = "$digest" ] || v=differs
        dd if=/tmp/bench-dec/Program.bin of="/tmp/bench-img/$slot.bin" bs=65536 iflag=skip_bytes,count_bytes \
            skip="$off" count="$len" 2> /dev/null
    done < "$R/images"
    rm -rf /tmp/bench-dec
    part decrypt "$round" $v
    # Debian's mtd-utils: the whole partition erased (as the job erases it),
    # the image written; read back.
    for pair in mtd1:0 mtd4:3 mtd5:4; do
        d=${pair%%:*} slot=${pair#*:}
        timed part "erase-$d" "$round" $MTD/flash_erase -q "/dev/$d" 0 0
        v=ok; [ "$rc" = 0 ] || v=failed; part "erase-$d" "$round" $v
        timed part "write-$d" "$round" $MTD/nandwrite -q -p "/dev/$d" "/tmp/bench-img/$slot.bin"
        v=ok; [ "$rc" = 0 ] || v=failed
        flash_same "/dev/$d" "/tmp/bench-img/$slot.bin" || v=differs
        part "write-$d" "$round" $v
    done
    # What one command through the shell costs, as the job runs dozens:
    # sh -c with one applet, a hundred times.
    # shellcheck disable=SC2016  # the script of the inner sh
    timed part shell-100 "$round" sh -c 'i=0; while [ $i -lt 100 ]; do sh -c "cat /proc/cmdline" > /dev/null; i=$((i + 1)); done'
    v=ok; [ "$rc" = 0 ] || v=failed; part shell-100 "$round" $v
    timed part curl "$round" curl -s -o /tmp/bench-dl "$URL"
    v=ok; [ "$rc" = 0 ] || v=failed
    cmp -s /tmp/bench-dl "$P" || v=differs
    rm -f /tmp/bench-dl
    part curl "$round" $v
}

# ---- the rounds; the order of the four turns each round.
# shellcheck disable=SC2154  # set by job-bench.conf
items="$kinds parts"
n_items=$(echo "$items" | wc -w)
round=1
# shellcheck disable=SC2154  # set by job-bench.conf
while [ "$round" -le "$rounds" ]; do
    shift_by=$(((round - 1) % n_items))
    order=$(echo "$items" | awk -v k="$shift_by" '{for (i = 0; i < NF; i++) printf "%s ", $((i + k) % NF + 1)}')
    note "round $round: $order"
    for item in $order; do
        if [ "$item" = parts ]; then run_parts "$round"; else run_job "$item" "$round"; fi
    done
    round=$((round + 1))
done

# ---- the profile pass: each job once more under strace (not timed with
# the rounds): every process start, the package's reads and the download's
# system calls, with their times.
# shellcheck disable=SC2154  # set by job-bench.conf
if [ "$profile" = 1 ] && [ -x "$B/strace" ]; then
    for kind in $kinds; do
        case $kind in
        ram) rm -rf /tmp/l && mkdir -p /tmp/l && cp "$P" /tmp/l/Program.bin; set -- -local /tmp/l all u-boot -w ;;
        stick) set -- -local "$STICK" all u-boot -w ;;
        http) set -- -httpget "$URL" all u-boot -w ;;
        esac
        fresh_board
        timed profile "$kind" 0 env LD_LIBRARY_PATH=$B/strace-lib "$B/strace" -f -tt -T -qq -s 96 -o "$R/strace" \
            update "$@"
        v=ok; [ "$rc" = 0 ] || v=failed
        sim-installed > "$R/installed" 2>&1 || v=differs
        emit "$v"
        cp "$R/strace" "$SIM_OUT/strace-$kind.txt"
        cp "$R/lines" "$SIM_OUT/lines-profile-$kind.txt"
        rm -rf /tmp/l "$R/strace"
    done
fi
cmp -s "$STICK/Program.bin" "$P" || note "the package on the stick changed"
undo_mounts
umount "$STICK" && losetup -d /dev/loop0
rm -f /tmp/stick.img
echo "job bench: $(grep -c '^job ' "$out") jobs, $(grep -c '^part ' "$out") parts, $(grep -c ' ok$' "$out") ok"
grep -q -e ' failed$' -e ' differs$' -e '^note setup failed' "$out" && exit 1
exit 0
