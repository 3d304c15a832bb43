# shellcheck shell=sh
# Debug mode: one raw kernel image by TFTP, written to /dev/mtd4 with the
# flash applets of /bin/busybox, as the device's busybox has them.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh

# Debian's busybox has no flash_eraseall or flashcp: a wrapper over
# /bin/busybox hands those two to our tool and the rest to busybox.
mkdir -p /tmp/bbreal && cp /bin/busybox /tmp/bbreal/busybox
cat > /tmp/bbwrap <<'W'
#!/tmp/bbreal/busybox sh
name=${0##*/}
if [ "$name" = busybox ]; then
    case $1 in
    flash_eraseall|flashcp) exec /usr/bin/update "$@" ;;
    esac
    exec /tmp/bbreal/busybox "$@"
fi
exec /tmp/bbreal/busybox "$name" "$@"
W
chmod 755 /tmp/bbwrap
mount --bind /tmp/bbwrap /bin/busybox || fail "wrapper"

mkdir -p /srv/tftp
head -c $((0x180000 + 1234)) /dev/urandom > /srv/tftp/uImage
update flashcp -l 0x200000 /dev/urandom /dev/mtd4 > /dev/null 2>&1
run update -tftp 127.0.0.1 uImage -debug
cat /tmp/run.out /tmp/run.err; cp /var/log/update.log "$SIM_OUT/update.log"
expect_rc 0 "debug job"
expect_has /tmp/run.out "Begin write flash, mtd:/dev/mtd4" "writer began"
expect_has /tmp/run.out "/bin/busybox flash_eraseall /dev/mtd4" "erase command"
expect_has /tmp/run.out "/usr/sbin/nandwrite -p /dev/mtd4 -g 0 -l $((0x180000 + 1234)) -m /tmp/uImage" "write command"
expect_has /tmp/run.out "Write flash over." "writer over"
expect_has /var/sim/calls.log "nandwrite -p /dev/mtd4 -g 0 -l $((0x180000 + 1234)) -m /tmp/uImage" "tool call"
same_region /dev/mtd4 0 $((0x180000 + 1234)) /srv/tftp/uImage 0 "image read back"
erased /dev/mtd4 $((0x1A0000)) 0x60000 "rest of the partition erased"
umount /bin/busybox
finish
