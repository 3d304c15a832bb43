# shellcheck shell=sh
# The demo job on the simulated NVR. Each step prints what it does and ends
# with OK, FAILED or NOT BUILT YET; nothing is skipped silently.
steps=$SIM_OUT/steps
: > "$steps"
failed=0

# step NAME CMD...: runs CMD, shows its output, records the verdict.
step() {
    name=$1; shift
    echo
    echo "=== $name"
    "$@" > /tmp/step.out 2>&1
    rc=$?
    sed 's/Erasing 128 Kibyte @ [0-9a-f]* - *[0-9]*% complete\.//g' /tmp/step.out
    if grep -q "not built yet" /tmp/step.out; then
        verdict="NOT BUILT YET"
    elif [ $rc = 0 ]; then
        verdict=OK
    elif [ $rc = 77 ]; then
        verdict="NOT BUILT YET"
    else
        verdict="FAILED ($rc)"; failed=1
    fi
    echo "--> $verdict"
    echo "$verdict: $name" >> "$steps"
}

board_checks() {
    echo "board type:  $(cat /proc/board_type)"
    echo "boot loader: $(cat /proc/uboot_rev)"
    echo "identity:    $(tr '\n' ' ' < /proc/env)"
    cat /proc/mtd
    [ "$(grep -c '^mtd' /proc/mtd)" = 8 ] && grep -q '^mtd5: 05c80000 00020000' /proc/mtd
}

tool_version() {
    update -version || return
    update -version | grep -q "^Board type: $(cat /proc/board_type)$"
}

board_write() {
    head -c 700000 /dev/urandom > /tmp/image.bin
    flash_erase -q /dev/mtd5 0 8 || return
    /usr/sbin/nandwrite -p /dev/mtd5 -g 4096 -l 500000 -m /tmp/image.bin || return
    nanddump -q --bb=skipbad -l $((6 * 131072)) -f /tmp/back.bin /dev/mtd5 || return
    a=$(dd if=/tmp/image.bin bs=4096 skip=1 2>/dev/null | head -c 500000 | sha256sum)
    b=$(head -c 500000 /tmp/back.bin | sha256sum)
    echo "written: ${a%% *}"
    echo "read:    ${b%% *}"
    [ "$a" = "$b" ]
}

tool_erase() {
    update flash_eraseall /dev/mtd4 || return
    nanddump -q --bb=skipbad -l 131072 -f /tmp/blk.bin /dev/mtd4 || return
    n=$(tr -d '\377' < /tmp/blk.bin | wc -c)
    echo "non-erased bytes in the first block of mtd4: $n"
    [ "$n" = 0 ]
}

full_update() {
    if [ -e /sim-package/none ]; then cat /sim-package/none; return 77; fi
    cat /sim-package/inspect.txt
    sim-progress -n > /dev/console 2>&1 &
    follower=$!
    update -httpget http://127.0.0.1/Program.bin all
    rc=$?
    sleep 2
    kill "$follower" 2>/dev/null
    return "$rc"
}

# Which partition got which image: the board tool calls, read back.
written() {
    [ -e /sim-package/images ] || { echo "no package was installed"; return 77; }
    grep -E '^(nandwrite|nandwrite_mboot|ubiupdatevol|mmcwrite) ' /var/sim/calls.log
    sim-installed
}

# What the job leaves for the next boot: its record and its log.
record_and_log() {
    [ -e /sim-package/images ] || return 77
    echo "update records: $(grep -c Previous /var/runtime/log/update_record.log 2>/dev/null)"
    sed 's/^/  /' /var/runtime/log/update_record.log 2>/dev/null
    echo "log kept in /var/runtime/log/: $(wc -l < /var/runtime/log/update.log 2>/dev/null) lines"
    # The board resets at the end, before the results would be collected.
    mkdir -p "$SIM_OUT/files/var/log" "$SIM_OUT/files/var/runtime/log"
    cp /var/log/update.log "$SIM_OUT/files/var/log/" 2>/dev/null
    cp /var/runtime/log/update_record.log "$SIM_OUT/files/var/runtime/log/" 2>/dev/null
    [ "$(grep -c Previous /var/runtime/log/update_record.log 2>/dev/null)" -ge 1 ] &&
        cmp -s /var/log/update.log /var/runtime/log/update.log
}

reboot_seen() {
    echo "SIGTERM to init: $(grep -c '^sigterm' "$SIM_OUT/events.log") time(s)"
    grep '^sigterm' "$SIM_OUT/events.log" | awk '{printf "  at %ss (%ss after the job started)\n", $2, $3}'
    echo "reset requests through /proc/rmc/test: $(cat /sys/module/simboard/parameters/resets)"
    [ -e /sim-package/images ] || return 77
    [ "$(cat /sys/module/simboard/parameters/resets)" -ge 1 ]
}

step "board: texts and flash of profile 9" board_checks
step "update -version reads the board" tool_version
step "board nandwrite: a file region to mtd5 across a bad block, read back" board_write
step "update flash_eraseall /dev/mtd4 (applet)" tool_erase
step "full update over HTTP: signed, encrypted package, progress followed" full_update
step "what was written to which partition" written
step "the update record and the log copied for the next boot" record_and_log
step "the tool's reboot: SIGTERM to init and the board reset" reboot_seen

echo
echo "=== summary"
cat "$steps"
sync
if [ $failed = 0 ]; then
    echo "demo: done; the board resets now"
    echo 1 > /sys/module/simboard/parameters/reset_enabled
    echo r > /proc/rmc/test
fi
exit 1
