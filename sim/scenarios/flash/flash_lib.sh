# shellcheck shell=sh
# Checks shared by the flash scenarios (sourced in the guest). Every failed
# check prints one "FAIL:" line; finish ends the scenario with the count.
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
finish() { echo "checks failed: $FAILS"; [ "$FAILS" = 0 ]; }

# Runs a command with its output in /tmp/run.out, /tmp/run.err, status in RC.
run() { "$@" > /tmp/run.out 2> /tmp/run.err; RC=$?; }

expect_rc() { [ "$RC" = "$1" ] || fail "$2: status $RC, expected $1 (err: $(head -c 300 /tmp/run.err))"; }
# The whole of a captured stream equals the text (printf escapes allowed).
expect_text() {
    # shellcheck disable=SC2059  # the text is a format: its escapes are meant
    printf "$2" > /tmp/expect.txt
    cmp -s "$1" /tmp/expect.txt || fail "$3: got [$(od -c "$1" | head -n 8)] want [$(od -c /tmp/expect.txt | head -n 8)]"
}
expect_has() { grep -qF -- "$2" "$1" || fail "$3: no line with [$2] in $1: $(tail -c 400 "$1")"; }
expect_no() { grep -qF -- "$2" "$1" && fail "$3: unexpected [$2] in $1"; true; }

# LEN bytes of a device or file from OFFSET, to standard output.
region() { dd if="$1" bs=65536 iflag=skip_bytes,count_bytes skip="$(($2))" count="$(($3))" 2>/dev/null; }
same_region() {
    region "$1" "$2" "$3" > /tmp/ra
    region "$4" "$5" "$3" > /tmp/rb
    cmp -s /tmp/ra /tmp/rb || fail "$6: $1@$2 differs from $4@$5 over $3 bytes"
}
# Every byte of the region is 0xFF (erased flash).
erased() {
    _n=$(region "$1" "$2" "$3" | tr -d '\377' | wc -c)
    [ "$_n" = 0 ] || fail "$4: $1@$2+$3 has $_n bytes that are not 0xFF"
}
not_erased() {
    _n=$(region "$1" "$2" "$3" | tr -d '\377' | wc -c)
    [ "$_n" != 0 ] || fail "$4: $1@$2+$3 is erased"
}
digest() { region "$1" "${2:-0}" "${3:-$(cat "/sys/class/mtd/${1#/dev/}/size")}" | sha256sum | cut -d' ' -f1; }
