# shellcheck shell=sh
# sim/try on the simulated NVR: the update the firmware engineer asked for,
# on their own package, then what it left on the board. The job's settings
# come from /sim-try (sim/try writes them): transfer, answer, words (one a
# line). Exit status 0 when the job succeeded and every image it wrote
# reads back equal to the package's.
job=/sim-try
transfer=$(cat $job/transfer)
answer=$(cat $job/answer)
set --
while IFS= read -r w; do set -- "$@" "$w"; done < $job/words

section() { echo; echo "=== $*"; }
# The arguments as one shell line, quoted where needed.
shown() {
    for a in "$@"; do
        case $a in
        *[!A-Za-z0-9_./:=@%+,-]*|'') printf " '%s'" "$(printf '%s' "$a" | sed "s/'/'\\\\''/g")" ;;
        *) printf ' %s' "$a" ;;
        esac
    done
}

section "the board"
echo "board type:      $(head -n 1 /proc/board_type)"
echo "boot loader:     $(head -n 1 /proc/uboot_rev)"
echo "running version: $(sed -n 's/^PUB://p' /program/.version) (inner $(sed -n 's/^INN://p' /program/.version))"
if [ -e /.pub_key ]; then echo "public key:      /.pub_key (signatures are checked)"
else echo "public key:      none (signatures are not checked)"; fi
if [ -e /dev/mmcblk0 ]; then
    echo "eMMC card /dev/mmcblk0:"
    i=1
    while [ -e /sys/block/mmcblk0/mmcblk0p$i ]; do
        d=/sys/block/mmcblk0/mmcblk0p$i i=$((i + 1))
        printf '  %-10s %-8s %8d KiB\n' "${d##*/}" "$(sed -n 's/^PARTNAME=//p' "$d/uevent")" $(($(cat "$d/size") / 2))
    done
else
    sed 's/^/  /' /proc/mtd
fi

# The flash driver (simcut) counts every erase and write that reaches a
# chip, and the eMMC card's write requests: from here on, the job's own.
cut=/sys/module/simcut/parameters
if [ -d $cut ]; then
    [ ! -e /dev/mmcblk0 ] || echo /dev/mmcblk0 > $cut/blk
    echo 1 > $cut/trace
    echo 0 > $cut/ops
fi

section "the update"
case $transfer in
http) set -- -httpget http://127.0.0.1/Program.bin "$@"; where=/srv/www ;;
https) set -- -httpget https://127.0.0.1/Program.bin "$@"; where=/srv/www ;;
tftp) set -- -tftp 127.0.0.1 "$@"; where=/srv/tftp ;;
ftp) set -- -ftp 127.0.0.1 "$@"; where=/srv/ftp ;;
local) set -- -local /srv/local "$@"; where=/srv/local ;;
esac
echo "package: $where/Program.bin, $(wc -c < "$where/Program.bin") bytes ($transfer)"
# The confirmation is asked for the boot loader's words alone.
for w in "$@"; do
    case $w in u-boot|uboot|u-boot.bin) echo "boot-loader confirmation answered: $answer"; break ;; esac
done
echo "# update$(shown "$@")"
sim-progress -n > /dev/console 2>&1 &
follower=$!
printf '%s\r' "$answer" > /tmp/.answer
t0=$(cut -d' ' -f1 /proc/uptime)
# The erase applet's percent lines are left out of the console copy.
(update "$@" < /tmp/.answer; echo $? > /tmp/.update.rc) 2>&1 | tee /tmp/update.out |
    awk '{ gsub(/Erasing 128 Kibyte @ [0-9a-f]+ - *[0-9]+% complete\./, ""); if ($0 != "") { print; fflush() } }'
rc=$(cat /tmp/.update.rc)
t1=$(cut -d' ' -f1 /proc/uptime)
sleep 1
kill $follower 2>/dev/null
echo "update exit status: $rc ($(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.0f", b - a}') s)"
cp /tmp/update.out "$SIM_OUT/update.out"

section "what was written to which partition"
sim-installed
readback=$?
if [ -d $cut ]; then
    n=$(cat $cut/ops)
    if [ "$n" = 0 ]; then
        echo "the flash driver: no erase or write reached the flash during the job; every partition is as before"
    else
        listed=""
        traced=$(wc -l < /proc/simcut_ops)
        [ "$traced" -ge "$n" ] || listed=" (the first $traced listed by partition)"
        echo "the flash driver: $n erases and writes reached the flash during the job$listed:"
        # "N KIND PART ...": erase or write on a chip; write, discard or
        # command on the card.
        awk '!($3 in seen) {seen[$3] = 1; part[++m] = $3}
             !($2 in known) {known[$2] = 1; kind[++nk] = $2}
             {c[$3 " " $2]++}
             END {
                 for (i = 1; i <= m; i++) {
                     line = ""
                     for (j = 1; j <= nk; j++) if (c[part[i] " " kind[j]])
                         line = line (line == "" ? "" : ", ") c[part[i] " " kind[j]] " " kind[j] "(s)"
                     print "  " part[i] ": " line
                 }
             }' /proc/simcut_ops
    fi
fi

section "the update record"
if [ -s /var/runtime/log/update_record.log ]; then
    sed 's/^/  /' /var/runtime/log/update_record.log
else
    echo "  (none: /var/runtime/log/update_record.log is empty or missing)"
fi

section "the log's last lines (/var/log/update.log)"
tail -n 15 /var/log/update.log 2>/dev/null | sed 's/^/  /'

section "the reboot"
grep -E 'System reboot (now|soon)' /tmp/update.out | sed 's/^/  the tool: /'
echo "  SIGTERM to init: $(grep -c '^sigterm' "$SIM_OUT/events.log") time(s)"
grep '^sigterm' "$SIM_OUT/events.log" | awk '{printf "    at %ss (%ss after the job started)\n", $2, $3}'
echo "  reset requests through /proc/rmc/test: $(cat /sys/module/simboard/parameters/resets) (held: the board stays up for the read-back)"

if [ "$rc" != 0 ]; then
    section "why the job failed"
    # The device's own words: its first line that reports a refusal or a
    # failure, and the log lines around the same message.
    reason=$(grep -v -E 'failed to unlock flash|no process killed' /tmp/update.out | grep -m 1 -E 'not compatible|[Ff]ailed|[Ee]rror|not need update|[Ii]nvalid|quit|[Rr]efus|[Cc]annot|does not fit|but New version|[Nn]o such|not exist')
    echo "the device says: ${reason:-(no failure line; see the output above)}"
    # The lines that give the cause of a failure, from the console and the
    # log, each once.
    grep -ah 'cause: ' /tmp/update.out /var/log/update.log 2>/dev/null | sed 's/^.*cause: /try: cause: /' | awk '!seen[$0]++'
    if [ -n "$reason" ]; then
        n=$(grep -n -m 1 -F -- "$reason" /var/log/update.log 2>/dev/null | cut -d: -f1)
        if [ -n "$n" ]; then
            echo "the log around it (lines $((n > 8 ? n - 8 : 1))-$((n + 4)) of /var/log/update.log):"
            sed -n "$((n > 8 ? n - 8 : 1)),$((n + 4))p" /var/log/update.log | sed 's/^/  /'
        fi
    fi
fi

echo
if [ "$rc" = 0 ] && [ "$readback" = 0 ]; then
    echo "try: OK: the job succeeded and every image it wrote reads back equal to the package's"
    exit 0
fi
if [ "$rc" != 0 ]; then
    # The job's codes, as the low 8 bits of the exit status (sim/try names
    # them from the manual's table).
    code=""
    [ "$rc" -gt 128 ] && code=" (job code $((rc - 256)))"
    echo "try: FAILED: the update ended with status $rc$code"
fi
[ "$readback" = 0 ] || echo "try: FAILED: not every image reads back equal (above)"
exit 1
