# shellcheck shell=sh
# A direct run hands its steps to the package's own tool, which compares
# the versions, asks before the boot loader and records. A package without
# a tool is installed by the direct run itself, which then does all three:
# the same older package is refused without -force and installed with it,
# the boot loader only after the operator's "y", and one record entry for
# the job. With a tool the same two runs leave all three to that tool.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
# shellcheck disable=SC2002  # cat: a missing file counts 0
records() { cat /var/runtime/log/update_record.log 2>/dev/null | grep -c '^Previous Verion: '; }
# shellcheck disable=SC2002  # cat: a missing file counts 0
writes() { cat /var/sim/calls.log 2>/dev/null | grep -cE '^(nandwrite|nandwrite_mboot) '; }
refused="Local version bigger than or equal as update version, not need update!"
printf 'y\r' > /tmp/answer

for pkg in notool tool; do
    w0=$(writes) r0=$(records)
    UPDATE_INPUT=/tmp/answer run_update -local /srv/$pkg all u-boot -wait
    cp "$SIM_OUT/update.out" "$SIM_OUT/$pkg-refused.out"
    check_eq "$pkg: older package refused (-7)" "$rc" 249
    check "$pkg: refused by the version order" said "$refused"
    check_eq "$pkg: nothing written" "$(writes)" "$w0"
    check_eq "$pkg: no record" "$(records)" "$r0"
    if [ $pkg = notool ]; then
        check "$pkg: asked before the version order" said "please confirm (y/n):"
        check "$pkg: no hand-over" not said "Launch update cmd"
    else
        check "$pkg: refused by the package's tool" said "-loop) failed"
    fi

    UPDATE_INPUT=/tmp/answer run_update -local /srv/$pkg all u-boot -force -wait
    cp "$SIM_OUT/update.out" "$SIM_OUT/$pkg-forced.out"
    check_eq "$pkg: forced, exit status" "$rc" 0
    check "$pkg: forced, asked for confirmation" said "please confirm (y/n):"
    check "$pkg: kernel written" same_as /dev/mtd4 /sim-plain-$pkg/uImage
    check "$pkg: application written" same_as /dev/mtd5 /sim-plain-$pkg/program.img
    check "$pkg: boot loader written" same_as /dev/mtd1 /sim-plain-$pkg/u-boot.bin
    check_eq "$pkg: one record entry" "$(records)" $((r0 + 1))
    if [ $pkg = notool ]; then
        check "$pkg: installed by the direct run" not said "Launch update cmd"
    else
        check "$pkg: installed by the package's tool" said "Launch update cmd"
    fi
done
check_done
