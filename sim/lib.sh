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

# Architecture of the board that runs build $1's tool: armhf for an ARM
# build, x86_64 otherwise (SIM_ARCH overrides).
sim_arch_of() {
    if [ -n "${SIM_ARCH:-}" ]; then echo "$SIM_ARCH"; return; fi
    if [ -e "$1/update" ] && readelf -h "$1/update" 2>/dev/null | grep -q 'Machine:.*ARM'; then
        echo armhf
    else
        echo x86_64
    fi
}

# Selects the board of architecture $1 for build dir $2 and sets:
#   SIM_KVER, SIM_KERNEL   kernel release and image
#   SIM_ROOTFS             where the guest's programs come from ("" = host)
#   SIM_MODDIR             the kernel's modules directory
#   SIM_KHEADERS, SIM_KMAKE  headers to build modules against, make settings
#   SIM_CC                 C compiler for the guest's own small programs
#   SIM_LIBDIR             multiarch library directory of the guest
sim_board() {
    case $1 in
    x86_64)
        sim_kernel ${3:-}
        SIM_ROOTFS="" SIM_MODDIR=/lib/modules/$SIM_KVER SIM_KHEADERS=/lib/modules/$SIM_KVER/build
        SIM_KMAKE="" SIM_CC=cc SIM_LIBDIR=x86_64-linux-gnu ;;
    armhf)
        a=$(sim_cache "$2")/armhf
        "$SIM_DIR/fetch-armhf" "$a"
        SIM_KVER=$(cat "$a/kver") SIM_ROOTFS=$a/root
        SIM_KERNEL=$SIM_ROOTFS/boot/vmlinuz-$SIM_KVER SIM_MODDIR=$SIM_ROOTFS/lib/modules/$SIM_KVER
        SIM_KHEADERS=$SIM_ROOTFS/usr/src/linux-headers-$SIM_KVER
        SIM_KMAKE="DEB_BUILD_ARCH=amd64 DEB_HOST_ARCH=armhf DEB_HOST_GNU_TYPE=arm-linux-gnueabihf"
        SIM_CC=arm-linux-gnueabihf-gcc SIM_LIBDIR=arm-linux-gnueabihf
        sim_need arm-linux-gnueabihf-gcc-12 gcc-12-arm-linux-gnueabihf ;;
    *) sim_die "unknown board architecture $1 (x86_64 or armhf)" ;;
    esac
    SIM_ARCH=$1
}
