# shellcheck shell=sh
# Refused jobs: the console shows the job's own messages, unchanged, and the
# job log adds one "cause:" line that names what went wrong. Check-only jobs
# (-check) end without the reboot; the last job is a full one.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
# case NAME ARGS...: one job on a fresh log and /tmp; its console and log
# stay as $SIM_OUT/NAME.out and NAME.log.
case_run() {
    name=$1; shift
    rm -f /var/log/update.log /tmp/Program.bin /tmp/busybox
    t0=$(cut -d' ' -f1 /proc/uptime)
    run_update "$@"
    t1=$(cut -d' ' -f1 /proc/uptime)
    cp "$SIM_OUT/update.out" "$SIM_OUT/$name.out"
    cp /var/log/update.log "$SIM_OUT/$name.log" 2>/dev/null
    echo "case $name: exit $rc, $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}') s"
}
no_cause_on_console() { ! said "cause:"; }

case_run refused -httpget http://127.0.0.1:81/Program.bin all -check
check_eq "refused: exit status (4)" "$rc" 4
check "refused: curl's codes on the console" said "Http breakpoint transmission fails. err is 7/0"
check "refused: failure tail" said "Get remote bin file failed."
check "refused: libcurl's text in the log" logged "]cause: curl error 7: Couldn't connect to server (Connection refused)"
check "refused: no cause on the console" no_cause_on_console

case_run unresolved -httpget http://nvr-sim-no-such-host.invalid/Program.bin all -check
check_eq "unresolved: exit status (4)" "$rc" 4
check "unresolved: curl's codes on the console" said "Http breakpoint transmission fails. err is 6/0"
check "unresolved: libcurl's text in the log" logged "]cause: curl error 6: Couldn't resolve host name"
check "unresolved: no cause on the console" no_cause_on_console

case_run tftp_missing -tftp 127.0.0.1 -path nothere all -check
check_eq "tftp_missing: exit status (-1)" "$rc" 255
check "tftp_missing: console" said "load bin file failed! please try again!"
check "tftp_missing: tftp's words in the log" logged "]cause: tftp: server error: (1) File not found"
check "tftp_missing: no cause on the console" no_cause_on_console

case_run board -httpget http://127.0.0.1/board/Program.bin all -check
check_eq "board: exit status (-8)" "$rc" 248
check "board: console" said "Board type is not compatible."
check "board: both board names in the log" \
    logged "]cause: this board is NVR-SIM-N9 (/proc/board_type), the package is for NVR-9-A"
check "board: no cause on the console" no_cause_on_console

case_run unsigned -httpget http://127.0.0.1/unsigned/Program.bin all -check
check_eq "unsigned: exit status (-1)" "$rc" 255
check "unsigned: console" said "rsa_pkcs1_decrypt failed, -16640"
check "unsigned: head refused" said "Decrypt sha256 data failed!"
check "unsigned: empty field named in the log" logged "]cause: the signature field is empty: the package is unsigned"
check "unsigned: no cause on the console" no_cause_on_console

case_run word -httpget http://127.0.0.1/Program.bin al
# The hand-over of words this tool does not know comes before the job
# opens its log: the console is its only output.
check_eq "word: exit status (the extraction's -3)" "$rc" 253
check "word: console" said "RelocateUpdate failed."
check "word: the unknown word beside it" sh -c "grep -A1 -xF 'RelocateUpdate failed.' '$SIM_OUT/update.out' | grep -qxF \"cause: words this tool does not know: 'al'\""

case_run foreign -httpget http://127.0.0.1/foreign/Program.bin all
check "foreign: hand-over line" said "Launch update cmd (/tmp/busybox update -local '/tmp/' 'all' '-w' -loop) failed"
check "foreign: the tool never ran" sh -c "! grep -q 'syntax error' '$SIM_OUT/update.out'"
check "foreign: step result" said "update All.bin failed! ulRet=126"
check "foreign: reboot" said "Update failed. System reboot soon..."
check_eq "foreign: exit status (126)" "$rc" 126
case $(uname -m) in
arm*) other="ELF64 x86-64 little-endian (this machine runs ELF32 ARM EABI5 hard-float little-endian)" ;;
*) other="ELF32 ARM EABI5 hard-float little-endian (this machine runs ELF64 x86-64 little-endian)" ;;
esac
check "foreign: what the tool is, in the log" \
    logged "]cause: /tmp/busybox is not an executable for this machine: $other; not started"
check "foreign: no cause on the console" no_cause_on_console
check "foreign: no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check_done
