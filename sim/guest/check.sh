# shellcheck shell=sh
# Small assertion helpers for scenario scripts:  . /usr/lib/sim/check.sh
#   check DESC CMD...        runs CMD; "ok DESC" or "FAIL DESC" (counted)
#   check_eq DESC GOT WANT   compares two texts
#   check_done               exits 1 when any check failed, else 0
sim_failed=0
check() {
    desc=$1; shift
    if "$@"; then echo "ok   $desc"; else echo "FAIL $desc"; sim_failed=$((sim_failed + 1)); fi
}
check_eq() {
    if [ "$2" = "$3" ]; then echo "ok   $1"; else
        echo "FAIL $1: got '$2', want '$3'"; sim_failed=$((sim_failed + 1)); fi
}
check_done() {
    if [ "$sim_failed" = 0 ]; then echo "all checks passed"; exit 0; fi
    echo "$sim_failed check(s) failed"; exit 1
}
