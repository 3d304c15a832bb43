// The partition writers on this build's NAND profile with recording stand-ins
// for the flash tools: which command runs for which partition and kernel
// command line, the retry loop, and the eMMC and NOR command paths. Real
// flash is exercised in the simulator.
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The driver with the shared libraries it needs that the root may lack.
void AddDriver(SandboxOptions &o)
{
    SandboxAddProgram(o, BuildPath("tests/flash_prog"), "/usr/bin/flash_prog");
}

const char *const kStubs = R"SH(
mkstub() {
    for p in "$@"; do
        mkdir -p "$(dirname "$p")"
        cat > "$p" <<'STUB'
#!/bin/sh
name=$(basename "$0")
echo "$name $*" >> /out/calls
f=/tmp/fail.$name
if [ -s "$f" ]; then
    n=$(cat "$f")
    if [ "$n" -gt 0 ]; then echo $((n - 1)) > "$f"; exit 1; fi
fi
exit 0
STUB
        chmod 755 "$p"
    done
}
mkstub /tmp/busybox /usr/sbin/nandwrite /usr/sbin/nandwrite_mboot /usr/sbin/ubiupdatevol
touch /out/calls
)SH";

// A sandbox run with the stand-ins, the kernel command line given and the
// test driver installed as /usr/bin/flash_prog.
SandboxRun RunWriter(const std::string &cmdline, const std::string &body, int timeout = 60)
{
    // The test's body comes last in the script, so it can replace what the earlier parts set up.
    // cmdline is put between single quotes and must not contain one.
    SandboxOptions o;
    o.timeoutSeconds = timeout;
    AddDriver(o);
    std::string script = kStubs;
    script += "echo '" + cmdline + "' > /tmp/cmdline\nmount --bind /tmp/cmdline /proc/cmdline\n";
    script += "head -c 300000 /dev/urandom > /tmp/Program.bin\n";
    script += body;
    return RunInSandbox(script, o);
}

}  // namespace

// The arguments after the image are partition size, flash type (2 is NAND), offset in the file,
// length and flash offset. Offset and length return as -g 4096 -l 65536; no NAND command here uses
// the flash offset. The root file system type picks the writer: /dev/mtd5 gets -o under yaffs2 but
// -p under jffs2, the kernel gets -p even under yaffs2, and the boot loader goes to
// nandwrite_mboot when no rootfstype is named.
TEST(FlashWriterSandbox, NandCommandPerPartition)
{
    struct {
        const char *what;
        const char *cmdline;
        const char *device;
        std::string calls;  // the tools run, in order
        const char *shown;  // a line on the console, or ""
        bool over;          // "Write flash over." printed
    } cases[] = {
        {"kernel", "console=ttyS0 root=/dev/mtdblock5 rootfstype=yaffs2", "/dev/mtd4",
         "busybox flash_eraseall /dev/mtd4\nnandwrite -p /dev/mtd4 -g 4096 -l 65536 -m /tmp/Program.bin\n", "", true},
        {"application yaffs2", "root=/dev/mtdblock5 rootfstype=yaffs2", "/dev/mtd5",
         "busybox flash_eraseall /dev/mtd5\nnandwrite -o /dev/mtd5 -g 4096 -l 65536 -m /tmp/Program.bin\n",
         "MTD_PROGRAM\n", true},
        {"application jffs2", "root=/dev/mtdblock5 rootfstype=jffs2", "/dev/mtd5",
         "busybox flash_eraseall /dev/mtd5\nnandwrite -p /dev/mtd5 -g 4096 -l 65536 -m /tmp/Program.bin\n", "",
         true},
        {"boot loader, no flash fs", "root=ubi0:rootfs ubi.mtd=5", "/dev/mtd1",
         "busybox flash_eraseall /dev/mtd1\nnandwrite_mboot -g 4096 -l 65536 -m /tmp/Program.bin\n",
         "MTD_BOOTLOAD\n", true},
        {"boot loader, squashfs", "root=/dev/mtdblock5 rootfstype=squashfs", "/dev/mtd1",
         "busybox flash_eraseall /dev/mtd1\nnandwrite -p /dev/mtd1 -g 4096 -l 65536 -m /tmp/Program.bin\n", "",
         true},
        {"configuration, yaffs2", "rootfstype=yaffs2", "/dev/mtd3", "busybox flash_eraseall /dev/mtd3\n", "", true},
        {"configuration, no flash fs", "root=ubi0:rootfs", "/dev/mtd3", "", "rm -rf /var/runtime/*.\n", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun r = RunWriter(c.cmdline,
                                 "mkdir -p /var/runtime/keep && touch /var/runtime/a /var/runtime/keep/b\n"
                                 "flash_prog write-partition " + std::string(c.device) +
                                     " /tmp/Program.bin 0xA00000 2 4096 65536 0x16C0000\n"
                                     "ls /var/runtime > /out/runtime\n");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.calls, r.OutFile("calls"));
        EXPECT_TRUE(SandboxHas(r.out, "Begin write flash, mtd:" + std::string(c.device) + "\n")) << r.out;
        EXPECT_TRUE(SandboxHas(r.out, "result=0\n")) << r.out;
        EXPECT_TRUE(SandboxHas(r.out, c.shown)) << r.out;
        EXPECT_EQ(c.over, SandboxHas(r.out, "Write flash over.\n")) << r.out;
        // An empty call list marks the one case without a flash tool: the configuration partition
        // is then cleared by deleting what is in /var/runtime. Otherwise the seeded entries must
        // survive, next to log, which the body does not create.
        bool bEmptied = c.calls.empty();
        EXPECT_EQ(bEmptied ? "" : "a\nkeep\nlog\n", r.OutFile("runtime")) << c.what;
    }
}

TEST(FlashWriterSandbox, NandRetriesTenRuns)
{
    // Ten runs are the limit. With 9 failures, runs 0 to 8 print a line each and the tenth
    // succeeds, giving 0; with 10, run 9 fails too, giving -1 and a tenth line.
    struct {
        int failures;
        int result;
        int lines;
    } cases[] = {{9, 0, 9}, {10, -1, 10}};
    for (auto &c : cases) {
        SandboxRun r = RunWriter("rootfstype=yaffs2", "echo " + std::to_string(c.failures) +
                                                          " > /tmp/fail.nandwrite\n"
                                                          "flash_prog write-partition /dev/mtd4 /tmp/Program.bin "
                                                          "0xA00000 2 0 2048 0\n");
        // The script's status is 0 even when the write ends in -1, because the driver reports the
        // writer's return value in its result= line.
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(SandboxHas(r.out, "result=" + std::to_string(c.result) + "\n")) << r.out;
        for (int n = 0; n < 10; n++) {
            std::string line = "NAND flash write failed[" + std::to_string(n) + "].\n";
            EXPECT_EQ(n < c.lines, SandboxHas(r.out, line)) << line;
        }
        EXPECT_EQ(c.result != 0, SandboxHas(r.out, "NAND flash write final failed.\n"));
        EXPECT_EQ(c.result == 0, SandboxHas(r.out, "Write flash over.\n"));
        // One erase, then one run per failure plus the one that worked.
        std::string calls = r.OutFile("calls");
        size_t runs = 0;
        for (size_t pos = 0; (pos = calls.find("nandwrite -p", pos)) != std::string::npos; pos++) {
            runs++;
        }
        // Both cases come to 10: 9 failures plus one success, or 10 failures and no further try.
        // The erase is a busybox call and does not match the searched text.
        EXPECT_EQ(10u, runs);
    }
}

TEST(FlashWriterSandbox, NandEraseFailureStops)
{
    // A count of 1 would let a second erase succeed, so the single recorded call shows that a
    // failed erase is not repeated. NAND must be erased before it is programmed, so nandwrite must
    // not follow.
    SandboxRun r = RunWriter("rootfstype=yaffs2", "echo 1 > /tmp/fail.busybox\n"
                                                  "flash_prog write-partition /dev/mtd5 /tmp/Program.bin 0x5C80000 2 0 "
                                                  "2048 0\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("busybox flash_eraseall /dev/mtd5\n", r.OutFile("calls"));
    EXPECT_TRUE(SandboxHas(r.out, "Erase flash failed.\nresult=1\n")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "Write flash over.")) << r.out;
}

// A command the splitter refuses counts as a failed run; a name with a blank
// is refused before anything runs, so it cannot name another device.
TEST(FlashWriterSandbox, RefusedCommands)
{
    // The name has 5 + 70 = 75 characters, the length quoted in the refusal. It is argument 8,
    // counted from 0, of busybox flashcp -g 0 -l 2048 -o 0 and the name.
    std::string longName = "/tmp/" + std::string(70, 'p');
    SandboxRun r = RunWriter("rootfstype=yaffs2",
                             "cp /tmp/Program.bin " + longName + "\n"
                             "flash_prog write-partition /dev/mtd4 " + longName + " 0xA00000 1 0 2048 0\n"
                             "cp /tmp/Program.bin '/tmp/x /dev/mtd1'\n"
                             "flash_prog write-partition /dev/mtd4 '/tmp/x /dev/mtd1' 0xA00000 2 0 2048 0\n",
                             90);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "NOR flash write failed[0] error [-1]\n")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "NOR flash write failed[9] error [-1]\nNOR flash write final failed.\nresult=-1\n"))
        << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "Invalid argument: arg num 8 arg len 75")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "Cannot build the write command for /dev/mtd4 from /tmp/x /dev/mtd1\nresult=-1\n"))
        << r.out;
    // Neither call started a tool, not even the erase that comes first in a NAND write, so a
    // refused name leaves the partition as it was.
    EXPECT_EQ("", r.OutFile("calls"));
}

// NOR images are written through /dev/mtd0 at the flash offset, not through the partition's own
// node: 0x16C0000 is the 23855104 after -o. The configuration partition, /dev/mtd3, is erased and
// gets no flashcp. The failure count is set just before the third call because each busybox run,
// erases included, would use it up.
TEST(FlashWriterSandbox, NorCommands)
{
    SandboxRun r = RunWriter("rootfstype=jffs2",
                             "flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 1 256 131072 0x16C0000\n"
                             "flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 1 0 1 0x6C0000\n"
                             "echo 3 > /tmp/fail.busybox\n"
                             "flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 1 0 2048 0x16C0000\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("busybox flashcp -g 256 -l 131072 -o 23855104 /tmp/Program.bin /dev/mtd0\n"
              "busybox flash_eraseall /dev/mtd3\n"
              "busybox flashcp -g 0 -l 2048 -o 23855104 /tmp/Program.bin /dev/mtd0\n"
              "busybox flashcp -g 0 -l 2048 -o 23855104 /tmp/Program.bin /dev/mtd0\n"
              "busybox flashcp -g 0 -l 2048 -o 23855104 /tmp/Program.bin /dev/mtd0\n"
              "busybox flashcp -g 0 -l 2048 -o 23855104 /tmp/Program.bin /dev/mtd0\n",
              r.OutFile("calls"));
    EXPECT_TRUE(SandboxHas(r.out, "NOR flash write failed[2] error [1]\n")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "failed[3]")) << r.out;
}

TEST(FlashWriterSandbox, EmmcDd)
{
    // Plain files play the partition. The first is filled with 0xFF and its image is random, so
    // image bytes beyond the first MiB would remain for wc to count once tr drops the filler. tail
    // -c counts from 1, hence +17 for an image at offset 16.
    SandboxRun r = RunWriter(
        "root=/dev/mmcblk0p5",
        "head -c 2621440 /dev/urandom > \"/tmp/it's; touch pwned\"\n"
        "head -c 3145728 /dev/zero | tr '\\0' '\\377' > /tmp/part\n"
        "flash_prog write-partition /tmp/part \"/tmp/it's; touch pwned\" 0x1FFFFF 3 4096 1000 0\n"
        "dd if=\"/tmp/it's; touch pwned\" bs=4096 skip=1 2>/dev/null | head -c 1048576 > /tmp/want\n"
        "cmp -n 1048576 /tmp/part /tmp/want && echo same-1M\n"
        "tail -c +1048577 /tmp/part | tr -d '\\377' | wc -c > /out/rest\n"
        "head -c 2048 /dev/zero > /tmp/small\n"
        "flash_prog write-partition /tmp/small /tmp/Program.bin 0xFFFFF 3 16 1000 0\n"
        "tail -c +17 /tmp/Program.bin | head -c 1000 > /tmp/want2\n"
        "cmp -n 1000 /tmp/small /tmp/want2 && echo small-image\n"
        "tail -c +1001 /tmp/small | tr -d '\\000' | wc -c > /out/small-rest\n"
        "cp /tmp/part /tmp/before\n"
        "flash_prog write-partition /tmp/part /tmp/Program.bin 0xFFFFF 3 0 0x100000 0\n"
        "cmp /tmp/part /tmp/before && echo untouched\n"
        "flash_prog write-partition /dev/mmcblk0p9 /tmp/Program.bin 0x100000 3 0 1000 0\n"
        "ls / /tmp /dev > /out/root\n");
    ASSERT_EQ(0, r.status) << r.err;
    // The count is the whole MiB in the partition size: 0x1FFFFF is 2097151, one byte short of 2
    // MiB, so count=1, and the image length of 1000 plays no part. skip_bytes makes 4096 a byte
    // offset instead of a number of 1 MiB blocks. The quote in the name is closed, escaped and
    // reopened so that dd gets the name as one word.
    EXPECT_TRUE(SandboxHas(r.out, "update CMD :dd if='/tmp/it'\\''s; touch pwned' of='/tmp/part' bs=1M count=1 skip=4096 "
                           "iflag=skip_bytes conv=fsync\n"))
        << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "same-1M\n")) << r.out;
    EXPECT_EQ("0\n", r.OutFile("rest"));  // nothing past the partition's whole MiB
    // The image's own name also ends in pwned, so the newline in front singles out a file called
    // just that, which would exist had the shell run the text after the semicolon.
    EXPECT_FALSE(SandboxHas(r.OutFile("root"), "\npwned\n")) << r.OutFile("root");
    // Below 1 MiB whole MiB would copy nothing: the image goes in alone.
    EXPECT_TRUE(SandboxHas(r.out, "/tmp/small: writing the image's 1000 bytes alone (partition size 1048575)\n"
                                  "update CMD :dd if='/tmp/Program.bin' of='/tmp/small' bs=1M count=1000 skip=16 "
                                  "iflag=skip_bytes,count_bytes conv=fsync\n"))
        << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "small-image\n")) << r.out;
    EXPECT_EQ("0\n", r.OutFile("small-rest"));
    // An image larger than the partition is refused before dd runs.
    EXPECT_TRUE(SandboxHas(r.out, "Image of 1048576 bytes does not fit /tmp/part (partition size 1048575)\n"
                                  "update /tmp/part failed!\nresult=-1\n"))
        << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "untouched\n")) << r.out;
    // A missing node is not created as a file.
    EXPECT_TRUE(SandboxHas(r.out, "Cannot use /dev/mmcblk0p9: No such file or directory\n"
                                  "update /dev/mmcblk0p9 failed!\nresult=-1\n"))
        << r.out;
    // dd creates an output file that does not exist, so the node has to be looked up first;
    // otherwise the image would land in an ordinary file and the update would seem to work.
    EXPECT_FALSE(SandboxHas(r.OutFile("root"), "mmcblk0p9")) << r.OutFile("root");
}

// The applets refuse what is not MTD flash before touching it.
TEST(FlashAppletsSandbox, RefuseWhatIsNotFlash)
{
    // run shifts off a case name and passes the rest to update, keeping output, errors and exit
    // status in separate files under /out. The input is zeros and the target all z, so even one
    // written byte would make the final cmp fail.
    SandboxRun r = RunInSandbox(
        "head -c 4096 /dev/zero > /tmp/in; head -c 8192 /dev/zero | tr '\\0' z > /tmp/dev; cp /tmp/dev /tmp/keep\n"
        "run() { n=$1; shift; update \"$@\" > /out/$n.out 2> /out/$n.err; echo $? > /out/$n.rc; }\n"
        "run notmtd flashcp /tmp/in /tmp/dev\n"
        "run notchar flash_eraseall /tmp/dev\n"
        "run usage flashcp -v /tmp/in /tmp/dev\n"
        "run badnum flashcp -l 0x /tmp/in /tmp/dev\n"
        "run missing flashcp /tmp/nothing /tmp/dev\n"
        "run nodev flashcp /tmp/in\n"
        "run nodevnode flashcp /tmp/in /dev/mtd9\n"
        "run noarg flash_eraseall\n"
        "run nullchar flash_eraseall /dev/null\n"
        "cmp /tmp/dev /tmp/keep && echo untouched\n");
    ASSERT_EQ(0, r.status) << r.err;
    const char *usage = "Usage: flashcp [-v] -g file_offset -l file_length -o flash_offset\n";
    // The cases stop at different checks. A regular file is turned away by its type, while
    // /dev/null is a character device and gets as far as the ioctl. 0x has no digits after its
    // prefix and earns the usage text. A missing device argument is reported as an empty file
    // name.
    struct {
        const char *name;
        std::string err;
    } cases[] = {
        {"notmtd", "update: /tmp/dev is not a MTD flash device\n"},
        {"notchar", "update: /tmp/dev: not a char device\n"},
        {"usage", usage},
        {"badnum", usage},
        {"missing", "update: can't open '/tmp/nothing' (error No such file or directory)\n"},
        {"nodev", "update: can't open '' (error No such file or directory)\n"},
        {"nodevnode", "update: can't open '/dev/mtd9' (error No such file or directory)\n"},
        {"noarg", "update: no MTD device given\n"},
        {"nullchar", "update: ioctl 0x80204d01 failed (error Inappropriate ioctl for device)\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ("1\n", r.OutFile(std::string(c.name) + ".rc")) << c.name;
        EXPECT_EQ(c.err, r.OutFile(std::string(c.name) + ".err")) << c.name;
        EXPECT_FALSE(SandboxHas(r.OutFile(std::string(c.name) + ".out"), "update: ")) << c.name;
    }
    EXPECT_TRUE(SandboxHas(r.out, "untouched\n")) << r.out;
}

// Without a loader in /lib (the driver itself runs with the one in /lib64)
// nothing is copied or mounted.
TEST(FlashPrepareSandbox, CopyLibStopsWithoutLoader)
{
    // The closing true is needed because test fails in the expected case and its status would
    // otherwise become the script's.
    SandboxRun r = RunWriter("", "rm -f /lib/ld-*\nflash_prog copy-lib\ntest -e /var/cmdtmp && echo made-cmdtmp; true\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "result=-1\n")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "made-cmdtmp")) << r.out;
}

TEST(FlashPrepareSandbox, CopyLibCopiesAndMounts)
{
    // Short text files serve as loader and libraries, since the driver runs with the loader in
    // /lib64. The last line changes the copy under /var/cmdtmp/sbin and reads it through
    // /usr/sbin, which shows the change only if that folder is mounted there.
    SandboxRun r = RunWriter("",
                             "echo loader > /lib/ld-9.so; echo c > /lib/libc-2.so; echo k > /lib/libcrypt.so.1\n"
                             "echo mmc > /usr/bin/mmcwrite; echo nw > /usr/sbin/nandwrite\n"
                             "touch /var/runtime/a.ko /var/runtime/b.sh /var/runtime/.c.sh /var/runtime/guishell_d "
                             "/var/runtime/keep\n"
                             "flash_prog copy-lib\n"
                             "ls -a /var/cmdtmp /var/cmdtmp/sbin /var/runtime > /out/ls\n"
                             "grep -E ' /lib/libc-2.so | /lib/libcrypt.so.1 | /bin/busybox | /usr/sbin ' /proc/mounts "
                             "| wc -l > /out/mounts\n"
                             "echo more > /var/cmdtmp/sbin/nandwrite; cat /usr/sbin/nandwrite\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "result=0\n")) << r.out;
    // One listing covers /var/cmdtmp, its sbin and /var/runtime, so a match does not tell which
    // folder holds the name. Those that must be gone were seeded in /var/runtime.
    std::string ls = r.OutFile("ls");
    for (const char *name : {"busybox\n", "sbin\n", "mmcwrite\n", "libc-2.so\n", "libcrypt.so.1\n", "nandwrite\n"}) {
        EXPECT_TRUE(SandboxHas(ls, name)) << name << ls;
    }
    EXPECT_FALSE(SandboxHas(ls, "a.ko") || SandboxHas(ls, "b.sh") || SandboxHas(ls, ".c.sh") || SandboxHas(ls, "guishell_d")) << ls;
    EXPECT_TRUE(SandboxHas(ls, "keep\n")) << ls;
    // Two libraries, busybox and /usr/sbin make four. The blanks in the pattern match each path as
    // a whole field of /proc/mounts.
    EXPECT_EQ("4\n", r.OutFile("mounts"));
    // /usr/sbin now shows the RAM copy.
    EXPECT_TRUE(SandboxHas(r.out, "more\n")) << r.out;
}

TEST(FlashPrepareSandbox, StopServicesAndCopyModel)
{
    // The fake services loop forever, and the short sleep gives them time to start under their own
    // names, by which pidof finds them. The process called other must be left running, so killall
    // ends it at the close. The second copy-model finds no files because they are deleted in
    // between.
    SandboxRun r = RunWriter("",
                             "mkdir -p /tmp/fake\n"
                             "printf '#!/bin/sh\\necho \"pg_ctl $*\" >> /out/calls\\n' > /usr/bin/pg_ctl\n"
                             "chmod 755 /usr/bin/pg_ctl\n"
                             "for n in daemon core postgres other; do\n"
                             "  printf '#!/bin/sh\\nwhile :; do sleep 1; done\\n' > /tmp/fake/$n; chmod 755 /tmp/fake/$n\n"
                             "  /tmp/fake/$n & done\n"
                             "sleep 0.3\n"
                             "flash_prog stop-services\n"
                             "for n in daemon core postgres other; do pidof $n >/dev/null && echo alive-$n; done\n"
                             "mkdir -p /var/fs_disk; echo m1 > /usr/bin/Vexnet1; echo m2 > /usr/bin/VexnetB\n"
                             "flash_prog copy-model; cat /var/fs_disk/model/Vexnet1 /var/fs_disk/model/VexnetB\n"
                             "rm /usr/bin/Vexnet*; flash_prog copy-model\n"
                             "flash_prog unlock\n"
                             "killall other\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("pg_ctl stop -D /var/fs_disk/database -m fast\n", r.OutFile("calls"));
    // The flag is set; the three services are gone, nothing else is.
    EXPECT_TRUE(SandboxHas(r.out, "result=1\nalive-other\nresult=0\nm1\nm2\n")) << r.out;
    // The copy of no files fails; on a NAND board the unlock says nothing.
    EXPECT_TRUE(r.out.size() > 18 && r.out.compare(r.out.size() - 18, 18, "result=1\nresult=0\n") == 0) << r.out;
}

// The package's tool, handed a job (the mark names a waiting ancestor),
// waits only for the services still running: none after its job stopped
// them, the 3 s for the applications alone, both for the database. A job
// of its own always waits both.
TEST(FlashPrepareSandbox, HandedJobWaitsOnlyForServicesStillRunning)
{
    const std::string fake = "mkdir -p /tmp/fake\n"
                             "printf '#!/bin/sh\\necho \"pg_ctl $*\" >> /out/calls\\n' > /usr/bin/pg_ctl\n"
                             "chmod 755 /usr/bin/pg_ctl\n"
                             "for n in daemon core postgres; do\n"
                             "  printf '#!/bin/sh\\nwhile :; do sleep 1; done\\n' > /tmp/fake/$n; chmod 755 /tmp/fake/$n\n"
                             "done\n";
    const std::string handed = "echo $$ $(cut -d' ' -f22 /proc/$$/stat) > /tmp/update_job\n";
    struct Case {
        const char *what;
        std::string setup;
        const char *waits;
    };
    const Case cases[] = {
        {"a job of its own", "", "wait 3\nwait 1\n"},
        {"handed, services gone", handed, ""},
        {"handed, an application still runs", handed + "/tmp/fake/core & sleep 0.3\n", "wait 3\n"},
        {"handed, the database still runs", handed + "/tmp/fake/postgres & sleep 0.3\n", "wait 3\nwait 1\n"},
    };
    for (const Case &c : cases) {
        SandboxRun r = RunWriter("", fake + c.setup + "FLASH_PROG_WAITS=1 flash_prog stop-services\n");
        ASSERT_EQ(0, r.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(SandboxHas(r.out, std::string(c.waits) + "result=1\n")) << c.what << "\n" << r.out;
        auto count = [](const std::string &text) {
            size_t n = 0;
            for (size_t at = text.find("wait "); at != std::string::npos; at = text.find("wait ", at + 1)) {
                n++;
            }
            return n;
        };
        EXPECT_EQ(count(c.waits), count(r.out)) << c.what << "\n" << r.out;
    }
}

TEST(FlashEnvSandbox, Failures)
{
    // The same call is made twice: first without /dev/mtd2, so the open fails, then with a 1 MiB
    // file in its place, so it gets as far as the backup. The filler e makes an erase visible to
    // cmp.
    SandboxRun r = RunWriter("",
                             "echo V100 > /tmp/rev\n"
                             "flash_prog update-env V1.22.15\n"
                             "head -c 1048576 /dev/zero | tr '\\0' e > /dev/mtd2; cp /dev/mtd2 /tmp/keep\n"
                             "flash_prog update-env V1.22.15\n"
                             "cmp /dev/mtd2 /tmp/keep && echo untouched\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "Failed to open /dev/mtd2\nresult=-1\n")) << r.out;
    // A missing backup shows as a failed read; nothing is erased.
    EXPECT_TRUE(SandboxHas(r.out, "BakEnv Failed to read flash\nresult=-1\nuntouched\n")) << r.out;
}

TEST(FlashEnvSandbox, NeedUpdateEnv)
{
    // The whole output is compared, so only the first call may print the notice. Both arguments
    // count: V1.21.00 asks for a refresh with the first name but not with OTHER, and V1.22.15 does
    // not ask for one.
    SandboxRun r = RunWriter("", "flash_prog need-env KQDXS410U036Y12 V1.21.00\n"
                                 "flash_prog need-env KQDXS410U036Y12 V1.22.15\n"
                                 "flash_prog need-env OTHER V1.21.00\n");
    ASSERT_EQ(0, r.status) << r.err;
    // No /proc/uboot_rev here: "Unknown" needs no refresh for a new package.
    EXPECT_EQ("Image need to update env\nresult=1\nresult=0\nresult=0\n", r.out);
}
