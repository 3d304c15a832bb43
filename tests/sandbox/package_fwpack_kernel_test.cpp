// What fwpack refuses where the engineer makes the mistake, at the
// manifest's line: a kernel the boot loader would not boot, an empty
// image, a key given twice, a tool of another board than the manifest's;
// and what it tells of a package's board.
#include "sandbox/board_note_fixture.h"
#include "sandbox/fwpack_fixture.h"

#include <string>

namespace {

// Made by U-Boot's own mkimage (u-boot-tools 2023.01): "mkimage -A arm -O
// linux -T kernel -C none -a 0x80008000 -e 0x80008000 -n 'fwpack test
// kernel'" over 1000 bytes; its header CRC is 0x9e0ee678, its data CRC
// 0xc3905a1d (zlib's crc32 of the data gives the same).
const char *const MKIMAGE_KERNEL = "tests/sandbox/data/uImage.mkimage";

Bytes Kernel()
{
    return ReadBytes(std::string(SANDBOX_SOURCE_DIR) + "/" + MKIMAGE_KERNEL);
}

Bytes Changed(Bytes b, size_t at)
{
    b[at] ^= 0x01;
    return b;
}

}  // namespace

TEST_F(Fwpack, BuildRefusesAKernelTheBootLoaderWouldNotBoot)
{
    ASSERT_EQ(1064u, Kernel().size());
    Bytes fit = {0xd0, 0x0d, 0xfe, 0xed};
    fit.resize(5000, 0x11);
    Bytes cut = Kernel();
    cut.resize(cut.size() - 10);
    const std::string refused = "pkg.manifest:12: image 3 'uImage' (kernel_index 3) is not a kernel the boot loader "
                                "boots: ";
    struct Case {
        const char *what;
        Bytes kernel;
        std::string format;   // kernel_format line, or "" (the default check)
        int status;
        std::string message;  // in the output
    } cases[] = {
        {"mkimage's uImage", Kernel(), "", 0,
         "slot 3 (kernel): legacy uImage \"fwpack test kernel\", 1000 bytes of data, header and data CRCs good"},
        {"the same, kernel_format = uimage", Kernel(), "kernel_format = uimage\n", 0, "slot 3 (kernel): legacy uImage"},
        {"a FIT image", fit, "", 0, "slot 3 (kernel): FIT image\n"},
        {"random bytes", Bytes(3000, 0x6f), "", 1,
         refused + "neither a legacy uImage (magic 0x27051956) nor a FIT image (magic 0xd00dfeed); it starts "
                   "\"oooooooooooooooo\" (kernel_format = raw packs it unchecked)"},
        {"random bytes, kernel_format = raw", Bytes(3000, 0x6f), "kernel_format = raw\n", 0, "Program.bin: "},
        {"a changed data byte", Changed(Kernel(), 64 + 500), "", 1,
         "data CRC is 0x" /* computed */},
        {"a changed header byte", Changed(Kernel(), 40), "", 1, "header CRC is 0x"},
        {"a cut image", cut, "", 1,
         refused + "a legacy uImage whose header gives 1000 bytes of data; the file has 990 after the header: a cut "
                   "image"},
        {"only a header's magic", Bytes{0x27, 0x05, 0x19, 0x56, 0, 0}, "", 1, refused + "neither a legacy uImage"},
    };
    for (const Case &c : cases) {
        unlink(Pkg().c_str());
        WriteAll(m_dir + "/uImage", c.kernel);
        Manifest(ManifestWith(c.format.empty() ? "kernel_format = uimage\n" : c.format));
        Cmd b = Build();
        EXPECT_EQ(c.status, b.status) << c.what << ": " << b.out;
        EXPECT_TRUE(SandboxHas(b.out, c.message)) << c.what << ": " << b.out;
        EXPECT_EQ(c.status == 0, access(Pkg().c_str(), F_OK) == 0) << c.what;
    }
    // The CRCs a damaged image is measured against are mkimage's.
    WriteAll(m_dir + "/uImage", Changed(Kernel(), 64 + 500));
    EXPECT_TRUE(SandboxHas(Build().out, "where the header says 0xc3905a1d: damaged data"));
    WriteAll(m_dir + "/uImage", Changed(Kernel(), 40));
    EXPECT_TRUE(SandboxHas(Build().out, "where the header says 0x9e0ee678: a damaged header"));
}

TEST_F(Fwpack, BuildRefusesEmptyImagesRepeatedKeysAndUnknownFormats)
{
    WriteAll(m_dir + "/uImage", Bytes());
    Cmd e = Build();
    EXPECT_EQ(1, e.status) << e.out;
    EXPECT_TRUE(SandboxHas(e.out, "pkg.manifest:12: image 3 file '" + m_dir + "/uImage' is empty")) << e.out;
    WriteBytes(m_dir + "/uImage", 2000000, 2);
    struct Case {
        const char *what;
        std::string extra;  // after MANIFEST's 15 lines
        int status;
        const char *message;
    } cases[] = {
        {"a second public version", "pub_version = B2129P32\n", 1, "pkg.manifest:16: pub_version given twice (first on line 4)"},
        {"a board twice", "board = NVR-OTHER\n", 1, "pkg.manifest:16: board = NVR-OTHER given twice (first on line 8)"},
        {"a second profile", "profile = 9\nprofile = 9\n", 1, "pkg.manifest:17: profile given twice (first on line 16)"},
        {"one more board", "board = NVR-THIRD\n", 0, nullptr},
        {"an unknown kernel format", "kernel_format = zimage\n", 1,
         "pkg.manifest:16: kernel_format = zimage: fwpack knows uimage"},
    };
    for (const Case &c : cases) {
        Manifest(c.extra.compare(0, 7, "kernel_") == 0 ? ManifestWith(c.extra) : std::string(MANIFEST) + c.extra);
        Cmd b = Build();
        EXPECT_EQ(c.status, b.status) << c.what << ": " << b.out;
        if (c.message != nullptr) {
            EXPECT_TRUE(SandboxHas(b.out, c.message)) << c.what << ": " << b.out;
        }
    }
}

// Without profile =, the board is the one slot 8's tool is built for; a
// profile that disagrees with the tool is refused, since the device
// refuses such a tool.
TEST_F(Fwpack, BuildTakesTheBoardFromTheToolsNote)
{
    ASSERT_EQ(0, truncate((m_dir + "/program.img").c_str(), 48496640));  // half of "program"
    struct Case {
        const char *what;
        uint32_t toolProfile;
        std::string extra;
        std::string option;
        int status;
        const char *message;
    } cases[] = {
        {"inferred NAND board", 9, "", "", 0, "board      profile 9 (NAND), from slot 8's tool\n"},
        {"inferred NOR board: the kernel crosses the boot loader", 12, "", "", 1,
         "pkg.manifest:12: image 3 'uImage' is 2000000 bytes: it cannot go to /dev/mtd4 on profile 12 (NOR)"},
        {"the manifest's profile agrees", 9, "profile = 9\n", "", 0,
         "board      profile 9 (NAND), from the manifest, line 16\n"},
        {"the manifest's profile disagrees", 9, "profile = 12\n", "", 1,
         "pkg.manifest:16: profile = 12, but image 8 'update' is the update tool of board profile 9 (layout 17): the "
         "device refuses a tool of another board; pack the tool built with UPDATE_PROFILE_KEY=12"},
        {"--profile disagrees", 9, "", "--profile 15", 1,
         "pkg.manifest:14: --profile 15, but image 8 'update' is the update tool of board profile 9"},
        {"inferred board of the table beyond the simulator's", 7, "", "", 0,
         "board      profile 7 (NAND), from slot 8's tool\n"},
        {"a board fwpack has no layout for", 1000, "", "", 0,
         "fwpack: warning: slot 8's tool is built for board profile 1000, whose partitions fwpack does not know (1 to "},
    };
    for (const Case &c : cases) {
        unlink(Pkg().c_str());
        std::string tool = ToolOfProfile(m_dir, c.toolProfile);
        ASSERT_FALSE(tool.empty()) << "no board note in the built tool";
        ASSERT_EQ(0, rename(tool.c_str(), (m_dir + "/update").c_str()));
        Manifest(std::string(MANIFEST) + c.extra);
        Cmd b = Tool("build " + c.option + " pkg.manifest Program.bin");
        EXPECT_EQ(c.status, b.status) << c.what << ": " << b.out;
        EXPECT_TRUE(SandboxHas(b.out, c.message)) << c.what << ": " << b.out;
        if (c.status == 0 && c.toolProfile == 9) {
            EXPECT_TRUE(SandboxHas(b.out, "; board profile 9, layout 17\n")) << c.what << ": " << b.out;
            EXPECT_TRUE(SandboxHas(b.out, "    4 program.img                  program        48496640   96993280  "
                                          "50.0%\n"))
                << c.what << ": " << b.out;
        }
    }
    // inspect finds the same board in the package, after its own lines.
    std::string tool = ToolOfProfile(m_dir, 9);
    ASSERT_EQ(0, rename(tool.c_str(), (m_dir + "/update").c_str()));
    Manifest(MANIFEST);
    ASSERT_EQ(0, Build().status);
    Cmd i = Inspect();
    EXPECT_EQ(0, i.status) << i.out;
    size_t pkgLine = i.out.find("package    ");
    size_t board = i.out.find("board      profile 9 (NAND), from the tool's board note\n");
    EXPECT_TRUE(pkgLine != std::string::npos && board != std::string::npos && pkgLine < board) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "; board profile 9, layout 17\n")) << i.out;
}

// A file that is no package: its head is shown as text, every byte
// outside printable ASCII escaped, not sent raw to the terminal.
TEST_F(Fwpack, InspectOfAnotherFileShowsEscapedText)
{
    WriteBytes(Pkg(), 20000, 9);
    Cmd i = Inspect("");
    EXPECT_EQ(1, i.status) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "head       \"")) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "\\x")) << i.out;
    for (unsigned char ch : i.out) {
        ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "raw byte " << (int)ch << " in:\n" << i.out;
    }
}
