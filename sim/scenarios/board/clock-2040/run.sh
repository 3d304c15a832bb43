# shellcheck shell=sh
# The board clock past 19 January 2038: sim-setclock (64-bit time; busybox
# date cannot) sets it to 2040-06-02 12:34:56 UTC for each job. The version
# display, the log lines of a check-only job, and the log lines and update
# record of the package's own tool installing the package carry that date.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
T2040=2222253296
LOG=/var/log/update.log

# A busybox with 32-bit time (the armhf board's) cannot stat a file stamped
# after 2038, so its cp, ls and rm fail on it. Each job gets a window of its
# own: reads leave no stamp (noatime), and when the window closes the clock
# goes back and every file written in it is stamped with the present.
# What busybox still fails on inside a window (its copies of the libraries
# and tools into /var/cmdtmp, the removal of files the job wrote) the tool
# only reports; the checks below are of the tool's own work.
mount -o remount,noatime /
mount -o remount,noatime /tmp
off=""
close_window() {
    [ -n "$off" ] && sim-setclock -r "$off"
    off=""
    sim-setclock -t / /tmp /var/sim "$SIM_OUT"
}
trap 'close_window; mount -o remount,relatime /tmp; mount -o remount,relatime /' EXIT
in_2040() {
    # The kernel stamps a sysfs file when it first looks it up: looked up
    # now, the MTD attributes that the board's nandwrite (mtd-utils, 32-bit
    # time on armhf) stats carry the present, not 2040.
    mtdinfo -a > /dev/null 2>&1
    off=$(sim-setclock $T2040) || { echo "sim-setclock failed"; off=""; return 1; }
    sim-setclock > "$SIM_OUT/clock"
    "$@"
    close_window
}
# Every line of the job log starts with the date and time of the window.
all_dated_2040() {
    total=$(grep -c '^[0-9][0-9][0-9][0-9]-' "$LOG")
    good=$(grep -c '^2040-06-02 12:3[4-9]:[0-5][0-9]\[[a-z_]* [0-9]*\]' "$LOG")
    echo "$good of $total lines dated 2040-06-02 12:3x"
    [ "$total" -gt 5 ] && [ "$good" = "$total" ]
}

# The version display (no log, no clock of its own, but it must run).
show_version() { update -version > "$SIM_OUT/version.out" 2>&1; vrc=$?; }
: > $LOG
in_2040 show_version
check "clock was set past 2038" [ "$(cat "$SIM_OUT/clock")" -ge $T2040 ]
check "clock back before 2038" [ "$(sim-setclock)" -lt 2147483647 ]
check_eq "version display exit status" "$vrc" 0
check "build date shown" grep -qx "Build date: 2040-06-01 23:59:58" "$SIM_OUT/version.out"
check "new version with the build-date suffix" grep -qx "New Pub version: B2120P10.400601" "$SIM_OUT/version.out"
check "board type shown" grep -qx "Board type: NVR-SIM-N9" "$SIM_OUT/version.out"
check_eq "version display writes no log" "$(wc -c < $LOG)" 0

# A check-only job through the tool's own entry (memory copy and all).
in_2040 run_update -local /srv/local all -check
cp $LOG "$SIM_OUT/check.log"
check_eq "check-only exit status" "$rc" 0
check "CRC checked" logged "Read head crc: "
check "signature checked" logged "Head DigSig is equal to DigSigResult!"
check "check-only log lines dated 2040" all_dated_2040

# The package's own tool installing it, as the hand-over starts it: the
# run that writes flash and the update record.
cp /usr/bin/update /tmp/busybox
rm -f /var/runtime/log/update_record.log
: > $LOG
install() {
    /tmp/busybox update -local /srv/local all -w -loop > "$SIM_OUT/install.out" 2>&1
    irc=$?
}
in_2040 install
cp $LOG "$SIM_OUT/install.log"
cp /var/runtime/log/update_record.log "$SIM_OUT/update_record.log" 2>/dev/null
check_eq "install exit status" "$irc" 0
check "update all success!" grep -qF "update all success!" "$SIM_OUT/install.out"
check "kernel written" same_as /dev/mtd4 /sim-plain/uImage
check "application written" same_as /dev/mtd5 /sim-plain/program.img
check "install log lines dated 2040" all_dated_2040
check_eq "record: previous version" "$(sed -n 1p /var/runtime/log/update_record.log)" "Previous Verion: SIMNVR410N9Y001"
check_eq "record: upgraded version" "$(sed -n 2p /var/runtime/log/update_record.log)" "Upgraded Verion: SIMNVR410N9Y001"
check "record: date line of 2 June 2040 ($(sed -n 3p /var/runtime/log/update_record.log))" \
    sh -c "sed -n 3p /var/runtime/log/update_record.log | grep -qx 'Sat Jun  2 12:3[4-9]:[0-5][0-9] UTC 2040'"
check_eq "record: three lines" "$(wc -l < /var/runtime/log/update_record.log)" 3
check_done
