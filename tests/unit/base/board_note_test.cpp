// The board note of an update build, read from the program file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/elf_check.h"
#include "base/guard.h"
#include "build_config.h"
#include "unit/base/elf_heads.h"
#include "unit/scratch.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes *p, size_t at, uint64_t v, size_t n, bool bBig)
{
    for (size_t i = 0; i < n; i++) {
        (*p)[at + i] = static_cast<unsigned char>(v >> (8 * (bBig ? n - 1 - i : i)));
    }
}

struct Note {
    std::string owner;
    uint32_t type;
    Bytes desc;
};

// One note record, padded to align as the linker lays it out.
Bytes NoteBytes(const Note &n, size_t align, bool bBig)
{
    auto round = [align](size_t v) { return (v + align - 1) / align * align; };
    size_t nameSz = n.owner.size() + 1;
    Bytes b(12 + round(nameSz) + round(n.desc.size()), 0);
    Put(&b, 0, nameSz, 4, bBig);
    Put(&b, 4, n.desc.size(), 4, bBig);
    Put(&b, 8, n.type, 4, bBig);
    std::copy(n.owner.begin(), n.owner.end(), b.begin() + 12);
    std::copy(n.desc.begin(), n.desc.end(), b.begin() + 12 + static_cast<long>(round(nameSz)));
    return b;
}

Bytes Keys(uint32_t profile, uint32_t layout, bool bBig)
{
    Bytes d(8, 0);
    Put(&d, 0, profile, 4, bBig);
    Put(&d, 4, layout, 4, bBig);
    return d;
}

// A program of one class and byte order: its ELF header, a program header
// table of a load segment and one note segment (alignment align) with the
// notes, the note segment at 0x100.
Bytes Program(bool b64, bool bBig, const std::vector<Note> &notes, size_t align = 4)
{
    Bytes seg;
    for (const Note &n : notes) {
        Bytes b = NoteBytes(n, align, bBig);
        seg.insert(seg.end(), b.begin(), b.end());
    }
    Bytes f(0x100 + seg.size(), 0);
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(b64 ? 2 : 1),
                                   static_cast<unsigned char>(bBig ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    Put(&f, 16, 3, 2, bBig);                   // ET_DYN
    Put(&f, 18, b64 ? 62 : 40, 2, bBig);       // machine
    size_t phEnt = b64 ? 56 : 32;
    Put(&f, b64 ? 32 : 28, 0x40, b64 ? 8 : 4, bBig);  // e_phoff
    Put(&f, b64 ? 54 : 42, phEnt, 2, bBig);
    Put(&f, b64 ? 56 : 44, 2, 2, bBig);        // two program headers
    size_t ph = 0x40;
    Put(&f, ph, 1, 4, bBig);                   // PT_LOAD, ignored
    ph += phEnt;
    Put(&f, ph, 4, 4, bBig);                   // PT_NOTE
    Put(&f, ph + (b64 ? 8 : 4), 0x100, b64 ? 8 : 4, bBig);
    Put(&f, ph + (b64 ? 32 : 16), seg.size(), b64 ? 8 : 4, bBig);
    Put(&f, ph + (b64 ? 48 : 28), align, b64 ? 8 : 4, bBig);
    std::copy(seg.begin(), seg.end(), f.begin() + 0x100);
    return f;
}

const Note kGnuBuildId = {"GNU", 3, Bytes(20, 0xab)};

TEST(BoardNote, FoundInEachClassAndByteOrder)
{
    struct Case {
        const char *what;
        Bytes file;
        int ret;
        uint32_t profile, layout;
    } cases[] = {
        {"ELF32 little-endian after a build id", Program(false, false, {kGnuBuildId, {"nvr-update", 1, Keys(12, 17, false)}}), 0, 12, 17},
        {"ELF32 big-endian", Program(false, true, {{"nvr-update", 1, Keys(15, 17, true)}}), 0, 15, 17},
        {"ELF64, 8-byte aligned notes", Program(true, false, {kGnuBuildId, {"nvr-update", 1, Keys(9, 17, false)}}, 8), 0, 9, 17},
        {"program built before the note", Program(false, false, {kGnuBuildId}), 1, 0, 0},
        {"another owner's type 1", Program(false, false, {{"nvr-updatX", 1, Keys(12, 17, false)}}), 1, 0, 0},
        {"our owner, another type", Program(false, false, {{"nvr-update", 2, Keys(12, 17, false)}}), 1, 0, 0},
        {"our note with a short description", Program(false, false, {{"nvr-update", 1, Bytes(4, 9)}}), 1, 0, 0},
        {"not an ELF file", Bytes(512, 'x'), 1, 0, 0},
    };
    for (const Case &c : cases) {
        COMM_BOARD_KEYS_S st = {0, 0};
        EXPECT_EQ(c.ret, COMM_ElfBoardNoteMem(c.file.data(), c.file.size(), &st)) << c.what;
        EXPECT_EQ(c.profile, st.ulProfile) << c.what;
        EXPECT_EQ(c.layout, st.ulLayout) << c.what;
    }
}

// Damaged headers and notes end the search without reading out of bounds
// (the sanitizer build runs these).
TEST(BoardNote, DamagedProgramsHaveNone)
{
    Bytes good = Program(false, false, {{"nvr-update", 1, Keys(12, 17, false)}});
    COMM_BOARD_KEYS_S st;
    ASSERT_EQ(0, COMM_ElfBoardNoteMem(good.data(), good.size(), &st));
    struct Case {
        const char *what;
        size_t at;
        uint64_t value;
        size_t n;
    } cases[] = {
        {"segment past the file's end", 0x40 + 32 + 4, 0xFFFFFF00u, 4},
        {"segment longer than the file", 0x40 + 32 + 16, 0x10000, 4},
        {"program header table past the end", 28, 0x7FFFFFF0u, 4},
        {"huge program header count", 44, 0xFFFF, 2},
        {"name size past the segment", 0x100, 0xFFFFFFF0u, 4},
        {"description size past the segment", 0x104, 0xFFFFFFF0u, 4},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        Put(&b, c.at, c.value, c.n, false);
        EXPECT_EQ(1, COMM_ElfBoardNoteMem(b.data(), b.size(), &st)) << c.what;
    }
    // Cut inside the note.
    EXPECT_EQ(1, COMM_ElfBoardNoteMem(good.data(), good.size() - 4, &st));
    EXPECT_EQ(1, COMM_ElfBoardNoteMem(good.data(), 30, &st));
}

// A tool inside a package: read at its offset and length in the file.
TEST(BoardNote, ReadAtAnOffsetOfAFile)
{
    Bytes tool = Program(false, false, {{"nvr-update", 1, Keys(12, 17, false)}});
    Bytes pkg(4096, 0x5a);
    pkg.insert(pkg.end(), tool.begin(), tool.end());
    pkg.insert(pkg.end(), 100, 0x5a);
    std::string path = TestScratchFile("board-note.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(pkg.data()), (long)pkg.size());
    FdGuard fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Ok());
    COMM_BOARD_KEYS_S st = {0, 0};
    EXPECT_EQ(0, COMM_ElfBoardNoteFd(fd.Get(), 4096, tool.size(), &st));
    EXPECT_EQ(12u, st.ulProfile);
    // The sub-image's length bounds the search: the note lies past a
    // shorter one.
    EXPECT_EQ(1, COMM_ElfBoardNoteFd(fd.Get(), 4096, 0x100, &st));
    unlink(path.c_str());
}

// The built tool carries this build's keys; the test program, which does
// not link the program's entry, carries none.
TEST(BoardNote, TheBuiltToolCarriesItsKeys)
{
    std::ifstream in(UNIT_UPDATE_PROGRAM, std::ios::binary);
    ASSERT_TRUE(in) << UNIT_UPDATE_PROGRAM;
    Bytes prog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    COMM_BOARD_KEYS_S st = {0, 0};
    ASSERT_EQ(0, COMM_ElfBoardNoteMem(prog.data(), prog.size(), &st));
    EXPECT_EQ(static_cast<uint32_t>(UPDATE_PROFILE_KEY), st.ulProfile);
    EXPECT_EQ(static_cast<uint32_t>(UPDATE_LAYOUT_KEY), st.ulLayout);
    FdGuard self(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(self.Ok());
    EXPECT_EQ(1, COMM_ElfBoardNoteFd(self.Get(), 0, static_cast<uint64_t>(lseek(self.Get(), 0, SEEK_END)), &st));
}

}  // namespace
