# Shared settings of the simulator scripts (sourced, POSIX sh).
# SIM_TOP: repository top; SIM_KVER: kernel release used for the guest.
SIM_TOP=$(cd "$(dirname "$0")/.." && pwd)
SIM_DIR=$SIM_TOP/sim

sim_die() { echo "sim: $*" >&2; exit 1; }

# Picks the newest Debian kernel that has its image, modules and (when
# asked) headers installed; SIM_KVER overrides.
sim_kernel() {
    need_headers=${1:-}
    if [ -n "${SIM_KVER:-}" ]; then
        kver=$SIM_KVER
    else
        kver=""
        for img in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
            v=${img#/boot/vmlinuz-}
            [ -d "/lib/modules/$v/kernel" ] || continue
            [ -z "$need_headers" ] || [ -e "/lib/modules/$v/build/Makefile" ] || continue
            kver=$v
            break
        done
    fi
    [ -n "$kver" ] || sim_die "no usable kernel in /boot: apt-get install linux-image-amd64${need_headers:+ linux-headers-amd64}"
    [ -e "/boot/vmlinuz-$kver" ] || sim_die "/boot/vmlinuz-$kver missing: apt-get install linux-image-amd64"
    [ -r "/boot/vmlinuz-$kver" ] || sim_die "/boot/vmlinuz-$kver is not readable: run as root"
    [ -d "/lib/modules/$kver/kernel" ] || sim_die "/lib/modules/$kver missing: apt-get install linux-image-amd64"
    if [ -n "$need_headers" ] && [ ! -e "/lib/modules/$kver/build/Makefile" ]; then
        sim_die "kernel headers for $kver missing: apt-get install linux-headers-amd64"
    fi
    SIM_KVER=$kver
    SIM_KERNEL=/boot/vmlinuz-$kver
}

# Fails with the Debian package to install when a host program is missing.
sim_need() {
    command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] || sim_die "$1 missing: apt-get install $2"
}

# Cache directory of the built pieces (module, image) for build dir $1.
sim_cache() { echo "$1/sim"; }
