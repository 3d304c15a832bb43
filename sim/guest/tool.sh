# shellcheck shell=sh
# Shared part of the board tool stand-ins (sourced). Every call is recorded
# as one line "NAME ARGS..." in /var/sim/calls.log; a scenario makes a tool
# fail with /var/sim/fail/NAME holding "COUNT [STATUS]" (COUNT "always" or a
# number of calls still to fail; STATUS default 1), see sim-fail.
SIM_TOOL=${0##*/}
SIM_STATE=/var/sim

sim_record() {
    mkdir -p "$SIM_STATE"
    printf "%s\n" "$SIM_TOOL $*" >> "$SIM_STATE/calls.log"
}

# Exits with the scenario's status when it asked this call to fail.
sim_maybe_fail() {
    f=$SIM_STATE/fail/$SIM_TOOL
    [ -e "$f" ] || return 0
    read -r count status < "$f"
    status=${status:-1}
    case $count in
    always) ;;
    ''|*[!0-9]*|0) return 0 ;;
    *) echo "$((count - 1)) $status" > "$f" ;;
    esac
    echo "$SIM_TOOL $* => $status" >> "$SIM_STATE/failed.log"
    echo "$SIM_TOOL: failing as the scenario asked (status $status)" >&2
    exit "$status"
}

sim_err() { echo "$SIM_TOOL: $*" >&2; exit 1; }

# Size of a file in bytes.
sim_size() { stat -c %s "$1"; }

# Writes LEN bytes of FILE from OFFSET to stdout.
sim_region() {
    dd if="$1" bs=65536 iflag=skip_bytes,count_bytes skip="$2" count="$3" 2>/dev/null
}

# Accepts decimal or 0x hexadecimal numbers; prints the decimal value.
sim_num() {
    case $1 in
    0x*|0X*) printf '%d' "$1" 2>/dev/null || return 1 ;;
    ''|*[!0-9]*) return 1 ;;
    *) printf '%d' "$1" ;;
    esac
}

# Checks that OFFSET+LEN lies inside FILE.
sim_check_region() {
    [ -f "$1" ] || sim_err "$1: no such file"
    size=$(sim_size "$1")
    [ $(($2 + $3)) -le "$size" ] || sim_err "$1: region $2+$3 beyond its end ($size bytes)"
}
