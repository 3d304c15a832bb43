# shellcheck shell=sh
# An unsigned package on a device with a key: the configuration step and
# the boot-environment refresh come after the package checks, so neither
# erases nor writes anything. The flash is read back unchanged, the flash
# driver counted no erase or write, and the configuration in /var/runtime
# (which this board's configuration step empties) is still there.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
head -c $((0x80000)) /dev/urandom > /tmp/env
head -c $((0x80000)) /dev/urandom > /tmp/bak
head -c 262144 /dev/urandom > /tmp/cfg
update flashcp /tmp/env /dev/mtd2 > /dev/null || fail "env fill"
update flashcp /tmp/bak /dev/mtd7 > /dev/null || fail "backup fill"
nandwrite -p /dev/mtd3 -m /tmp/cfg > /dev/null 2>&1 || fail "config fill"
mkdir -p /var/runtime/db && echo keep > /var/runtime/db/settings
unchanged() {
    dd if="$1" bs=65536 count=$(($(stat -c %s "$2") / 65536)) 2>/dev/null | cmp -s - "$2"
}
echo 0 > /sys/module/simcut/parameters/ops
run_update -local /srv/local config
cp "$SIM_OUT/update.out" "$SIM_OUT/config.out"
check_eq "config: exit status (-12)" "$rc" 244
check "config: signature failure reported" said "update check digital signature failed."
check "config: no remount, no erase" not said "remount config mtd as read-only"
printf 'y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local /srv/local u-boot
check_eq "u-boot: exit status (-12)" "$rc" 244
check "u-boot: signature failure reported" said "update check digital signature failed."
check "u-boot: no refresh decided" not said "Image need to update env"
check "u-boot: no refresh done" not said "success to update envcrc bakenvcrc."
check_eq "no erase or write reached the flash" "$(cat /sys/module/simcut/parameters/ops)" 0
check "environment unchanged" unchanged /dev/mtd2 /tmp/env
check "backup environment unchanged" unchanged /dev/mtd7 /tmp/bak
nanddump -q -l 262144 -f /tmp/cfg.now /dev/mtd3 2>/dev/null
check "configuration partition unchanged" cmp -s /tmp/cfg.now /tmp/cfg
check "configuration files kept" test -e /var/runtime/db/settings
check_done
