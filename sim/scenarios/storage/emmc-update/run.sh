# shellcheck shell=sh
# A whole update of an eMMC board (profile 15) from a local package: kernel
# and application handed over to the package's tool, then the boot loader,
# (confirmed on the console), all three by dd onto the card's real
# partitions, each read back.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
# shellcheck source=sim/scenarios/storage/storage_lib.sh
. /usr/lib/flashtest/storage.sh
for p in 1 4 5; do fill_5a /dev/mmcblk0p$p 0 $(($(part_size $p) < 8388608 ? $(part_size $p) : 8388608)); done
printf 'y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local /srv/local all uboot
check_eq "exit status" "$rc" 0
check "hand-over command" said "/tmp/busybox update -local '/srv/local/' 'all' '-w' -loop"
check "kernel written alone" said "/dev/mmcblk0p4: writing the image's 2097152 bytes alone (partition size 10485760, device 8388608 bytes)"
check "application written alone" said "/dev/mmcblk0p5: writing the image's 6291556 bytes alone (partition size 96993280, device 25165824 bytes)"
check "boot loader by whole MiB" said "of='/dev/mmcblk0p1' bs=1M count=1 skip="
check "no dd failed" sh -c "! grep -q 'failed!' '$SIM_OUT/update.out'"
check "update success" said "Update success. System reboot now..."
for x in 1:u-boot.bin 4:uImage 5:program.img; do
    p=${x%%:*} img=/sim-plain/${x#*:}
    len=$(stat -c %s "$img")
    check_eq "mmcblk0p$p holds ${x#*:}" "$(sum_of "/dev/mmcblk0p$p" 0 "$len")" "$(sha256sum < "$img" | cut -d' ' -f1)"
done
check_eq "kernel partition past the image" "$(region /dev/mmcblk0p4 2097152 65536 | tr -d Z | wc -c)" 0
check_eq "application partition past the image" "$(region /dev/mmcblk0p5 6291556 65536 | tr -d Z | wc -c)" 0
check_done
