#include "sandbox/sandbox.h"
#include "sandbox/fwpack_fixture.h"

#include <string>

// The board's layout against the package: profile 9 (NAND), 12 (NOR) and
// 15 (eMMC), the simulator's boards, and any other of the device's board
// table, with layout 17's sizes and offsets.
TEST_F(Fwpack, BuildRefusesImagesTheBoardCannotHold)
{
    struct Case {
        const char *what;
        std::string manifest;  // after the standard one (its image 4 is on line 13)
        std::string option;
        uint64_t programBytes;
        int status;
        const char *message;
    };
    // MANIFEST's kernel lies at flash offset 0x200000: across the boot
    // loader's range 0x140000..0x2C0000 on a NOR board. "nor:OFFSET" puts
    // the boot loader and the application in their partitions and the
    // kernel at OFFSET.
    const Case cases[] = {
        {"NAND, everything fits", "profile = 9\n", "", 1000, 0, nullptr},
        {"NAND, application filling its partition", "profile = 9\n", "", 96993280, 0, nullptr},
        {"NAND, application one byte too big", "profile = 9\n", "", 96993281, 1,
         "pkg.manifest:13: image 4 'program.img' is 96993281 bytes: it cannot go to /dev/mtd5 on profile 9 (NAND): "
         "96993281 bytes do not fit partition \"program\" of 96993280 bytes"},
        {"eMMC by option, application too big", "", "--profile 15", 96993281 + 131072, 1,
         "it cannot go to /dev/mmcblk0p5 on profile 15 (eMMC)"},
        {"no profile: no layout check", "", "", 96993281, 0, nullptr},
        {"NOR, kernel across the boot loader", "profile = 12\n", "", 1000, 1,
         "pkg.manifest:12: image 3 'uImage' is 2000000 bytes: it cannot go to /dev/mtd4 on profile 12 (NOR): flash "
         "range 0x200000..0x3e8480 reaches into the boot loader's partition \"uboot\" 0x140000..0x2c0000"},
        {"NOR, kernel into the next partition", "nor:0x1FC0000", "", 1000, 1, "flash range 0x1fc0000..0x21a8480 leaves partition \"kernel\" 0x16c0000..0x20c0000 (10485760 bytes)"},
        {"NOR, every range inside its partition", "nor:0x16C0000", "", 1000, 0, nullptr},
        {"the option wins over the key", "profile = 12\n", "--profile 9", 1000, 0, nullptr},
        // Every profile of the device's table, the simulator's three or not.
        {"NOR profile 3, kernel across the boot loader", "profile = 3\n", "", 1000, 1,
         "it cannot go to /dev/mtd4 on profile 3 (NOR): flash range 0x200000..0x3e8480 reaches into the boot loader's"},
        {"a profile the board table does not have", "profile = 1000\n", "", 1000, 1,
         "profile = 1000: fwpack knows the profiles 1 to "},
        {"an option of no known profile", "", "--profile 1000", 1000, 2, "--profile needs one of the profiles 1 to "},
        {"profile 0, which stands for none", "", "--profile 0", 1000, 2, "--profile needs one of the profiles"},
    };
    for (const Case &c : cases) {
        unlink(Pkg().c_str());
        ASSERT_EQ(0, truncate((m_dir + "/program.img").c_str(), (off_t)c.programBytes));
        if (c.manifest.compare(0, 4, "nor:") == 0) {
            std::string m = MANIFEST;
            auto put = [&m](const std::string &from, const std::string &to) {
                m.replace(m.find(from), from.size(), to);
            };
            put("image 0 = u-boot.bin\n", "image 0 = u-boot.bin flash=0x140000\n");
            put("image 4 = program.img\n", "image 4 = program.img flash=0x2380000\n");
            put("flash=0x200000", "flash=" + c.manifest.substr(4));
            Manifest(m + "profile = 12\n");
        } else {
            Manifest(ManifestWith(c.manifest));
        }
        Cmd b = Tool("build " + c.option + " pkg.manifest Program.bin");
        EXPECT_EQ(c.status, b.status) << c.what << ": " << b.out;
        if (c.message != nullptr) {
            EXPECT_NE(std::string::npos, b.out.find(c.message)) << c.what << ": " << b.out;
            EXPECT_NE(0, access(Pkg().c_str(), F_OK)) << c.what << ": no package left behind";
        }
    }
}

TEST_F(Fwpack, InspectShowsEachImagesShareOfItsPartition)
{
    WriteAll(m_dir + "/program.img", Bytes(48496640, 0x5A));  // half of "program"
    // The standard manifest names no profile, so the layout first comes into play with the option
    // given to inspect.
    ASSERT_EQ(0, Build().status);
    Cmd t = Tool("inspect Program.bin --profile 9");
    EXPECT_EQ(0, t.status) << t.out;
    EXPECT_NE(std::string::npos, t.out.find("board      profile 9 (NAND)")) << t.out;
    EXPECT_NE(std::string::npos, t.out.find("program.img                  program        48496640   96993280  50.0%"))
        << t.out;
    // 2000000 of 10485760 bytes is 19.07 percent, shown as 19.1.
    EXPECT_NE(std::string::npos, t.out.find("uImage                       kernel          2000000   10485760  19.1%"))
        << t.out;
    Cmd j = Tool("inspect Program.bin --profile 9 --json");
    EXPECT_EQ(0, j.status) << j.out;
    EXPECT_NE(std::string::npos,
              j.out.find("{\"slot\": 4, \"name\": \"program.img\", \"partition\": \"program\", \"device\": \"/dev/mtd5\", "
                         "\"length\": 48496640, \"flash_offset\": 0, \"partition_offset\": 37224448, "
                         "\"partition_size\": 96993280, \"share\": 0.5000, \"fits\": true, \"why\": null}"))
        << j.out;
    // Without a profile there is no layout to compare with, and the JSON says so with a null
    // board.
    Cmd plain = Tool("inspect Program.bin --json");
    EXPECT_NE(std::string::npos, plain.out.find("\"board\": null")) << plain.out;
    // The same package on the NOR board: its kernel lies across the boot
    // loader's range, a failed check.
    Cmd n = Tool("inspect Program.bin --profile 12");
    // The package that passed with profile 9 now gives status 1, so the verdict depends on the
    // profile given here and not on anything stored at build time.
    EXPECT_EQ(1, n.status) << n.out;
    EXPECT_NE(std::string::npos, n.out.find("FAIL       image 3 'uImage' is 2000000 bytes: it cannot go to /dev/mtd4 on "
                                            "profile 12: flash range 0x200000..0x3e8480 reaches into the boot "
                                            "loader's partition"))
        << n.out;
}
