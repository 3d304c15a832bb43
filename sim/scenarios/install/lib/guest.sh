# shellcheck shell=sh
# Guest side of the install scenarios:  . /usr/lib/sim/install.sh
#   run_update ARGS...   runs update with stdin from $UPDATE_INPUT (default
#                        /dev/null); output in $SIM_OUT/update.out, every
#                        value of the progress file in $SIM_OUT/rates, the
#                        uptime of the reboot line in $SIM_OUT/reboot-line;
#                        exit status in $rc
#   same_as DEV FILE     partition DEV starts with FILE (bad blocks skipped)
#   said TEXT            the update printed TEXT
#   not CMD ARGS...      CMD fails: `check "..." not said TEXT` (a function
#                        that `check` runs, while `sh -c '! said ...'`
#                        would not know `said` and always pass)
#   logged TEXT          the job log holds TEXT
#   calls TOOL           board tool calls of TOOL so far
run_update() {
    # The job's output and the sampler's files stay in the guest's RAM while
    # the job runs and go to $SIM_OUT after it: under instruction counting a
    # wait for the host's share lets the guest's clock jump to its next
    # timer (the job's 6-s wait, say), which would stamp the reboot line late.
    w=/.sim-run
    rm -rf "$w"
    mkdir -p "$w"
    : > "$w/rates"
    (
        last=""
        while :; do
            r=$(cat /tmp/update_rate.log 2>/dev/null)
            [ -n "$r" ] && [ "$r" != "$last" ] && { echo "$r" >> "$w/rates"; last=$r; }
            if [ ! -e "$w/reboot-line" ] && grep -q 'System reboot now' "$w/update.out" 2>/dev/null; then
                read -r up _ < /proc/uptime
                echo "$up" > "$w/reboot-line"
            fi
            sleep 0.1
        done
    ) &
    sampler=$!
    update "$@" < "${UPDATE_INPUT:-/dev/null}" > "$w/update.out" 2>&1
    rc=$?
    sleep 0.3
    kill $sampler 2>/dev/null
    wait $sampler 2>/dev/null
    rm -f "$SIM_OUT/reboot-line"
    cp "$w"/* "$SIM_OUT/"
    cp /var/log/update.log "$SIM_OUT/update.log" 2>/dev/null
    return 0
}
same_as() {
    size=$(stat -c %s "$2")
    nanddump -q --bb=skipbad -l $(((size + 2047) / 2048 * 2048)) -f /tmp/readback.bin "$1" 2>/dev/null &&
        head -c "$size" /tmp/readback.bin | cmp -s - "$2"
}
said() { grep -qF -- "$1" "$SIM_OUT/update.out"; }
logged() { grep -qF -- "$1" /var/log/update.log; }
calls() { grep "^$1 " /var/sim/calls.log 2>/dev/null; }
not() { ! "$@"; }
# The printed text ends without a line end right after TEXT.
said_without_newline() { tr '\n' '\001' < "$SIM_OUT/update.out" | grep -qF -- "$1" && ! tr '\n' '\001' < "$SIM_OUT/update.out" | grep -qF -- "$1$(printf '\001')"; }

# Every check of a successful direct update of "all" whose package was
# handed to its own tool in directory $1 (as quoted on the hand-over line);
# $2 is the progress value of the hand-over (20; after an HTTP download the
# progress file blends it with the download's 100).
full_update_checks() {
    dir=$1 handover=${2:-20}
    check_eq "exit status" "$rc" 0
    check "job ran from the memory copy" cmp -s /tmp/memupdate /usr/bin/update
    check "progress $handover published before the hand-over" grep -qx "$handover" "$SIM_OUT/rates"
    check "progress ends at 100" sh -c "tail -n 1 '$SIM_OUT/rates' | grep -qx 100"
    check "hand-over command" said "/tmp/busybox update -local '$dir' 'all' '-w' -loop"
    check_eq "six decryption jobs" "$(grep -c 'To decrypt -f' "$SIM_OUT/update.out")" 6
    check "kernel on /dev/mtd4 is the plain image" same_as /dev/mtd4 /sim-plain/uImage
    check "application on /dev/mtd5 is the plain image" same_as /dev/mtd5 /sim-plain/program.img
    check "boot loader untouched" sh -c '! grep -q "^nandwrite_mboot" /var/sim/calls.log'
    check_eq "one update record" "$(grep -c Previous /var/runtime/log/update_record.log 2>/dev/null)" 1
    check "update all success!" said "update all success!"
    check "reboot line without a line end" said_without_newline "Update success. System reboot now..."
    check "log copied to /var/runtime/log/" cmp -s /var/log/update.log /var/runtime/log/update.log
    check "language configuration fed as five lines" cmp -s /var/sim/fed/0-CfgInfo-cfginfo.txt /usr/lib/sim/cfginfo.want
    # SIGTERM to init 6 s after the reboot line, then the reset request.
    # The line is stamped when the follower reads it, which a loaded host
    # delays by up to a second (5.6 s seen with eight VMs at once); the next
    # SIGTERMs come 2 and 1 s later, so 5 s still tells the first one apart.
    term=$(awk '/^sigterm /{print $2; exit}' "$SIM_OUT/events.log")
    line=$(cat "$SIM_OUT/reboot-line" 2>/dev/null)
    check "SIGTERM to init 6 s after the reboot line ($line -> $term)" \
        awk -v a="$line" -v b="$term" 'BEGIN{d=b-a; exit !(a!="" && b!="" && d>=5.0 && d<7.5)}'
    check_eq "reset requested" "$(cat /sys/module/simboard/parameters/resets)" 1
}
