/*
 * Checks that a version number can be read from a note inside an ELF program file. The running
 * test program is itself the sample: it is read whole, the note is found by its header bytes, and
 * changed copies are written to a temporary folder and read back. One test compares the result
 * with what readelf prints, and damaged or foreign files must give version zero.
 */
#include "fileVersion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "buildVersion.h"
#include "commandOutput.h"
#include "tempFolder.h"

using namespace mosaro;
using mosaro::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

std::string readSelf() {
    std::ifstream in(selfPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Offset of the note header (namesz 7, descsz 8, type 1, "Mosaro").
std::size_t noteOffset(const std::string& image) {
    // The length is given because the literal holds zero bytes: three 4-byte numbers and the
    // 7-byte name with its terminator make 19.
    const std::string header("\x07\0\0\0\x08\0\0\0\x01\0\0\0Mosaro\0", 19);
    // If the header is absent, find returns npos, the largest value, which fails the bound below
    // as well.
    const auto at = image.find(header);
    // Notes lie at the start of the image; this test's own copy of the
    // header bytes lies far behind, among the constants.
    EXPECT_LT(at, 4096u);
    return at;
}

}  // namespace

TEST(FileVersion, ProgramsCarryTheBuildVersion) {
    // Four 16-bit numbers share the value, the first in the highest bits.
    const std::uint64_t v = fileVersion(selfPath());
    EXPECT_EQ(v >> 48, kBuildVersion[0]);
    EXPECT_EQ((v >> 32) & 0xFFFF, kBuildVersion[1]);
    EXPECT_EQ((v >> 16) & 0xFFFF, kBuildVersion[2]);
    EXPECT_EQ(v & 0xFFFF, kBuildVersion[3]);
    EXPECT_EQ(fileVersionText(selfPath()), kBuildVersionText);
}

TEST(FileVersion, ReadelfSeesTheSameNote) {
    const std::string out = mosaro::testing::commandOutput("readelf -n '" + selfPath() + "' 2>/dev/null");
    ASSERT_NE(out.find(".note.mosaro.version"), std::string::npos) << out;
    char expected[64];
    // The note stores each number low byte first, so 117 would show as "75 00".
    std::snprintf(expected, sizeof expected, "%02x %02x %02x %02x %02x %02x %02x %02x", kBuildVersion[0] & 255,
                  kBuildVersion[0] >> 8, kBuildVersion[1] & 255, kBuildVersion[1] >> 8, kBuildVersion[2] & 255,
                  kBuildVersion[2] >> 8, kBuildVersion[3] & 255, kBuildVersion[3] >> 8);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(FileVersion, ReadsAnyVersionFromAnotherFile) {
    TempFolder dir;
    std::string image = readSelf();
    const std::size_t at = noteOffset(image);
    const unsigned char version[8] = {4, 0, 2, 0, 0, 0, 117, 0};  // 4.2.0.117
    // The 12 header bytes and the name padded from 7 to 8 put the version at offset 20. Old and
    // new are 8 bytes each, so nothing else in the image moves.
    image.replace(at + 20, 8, reinterpret_cast<const char*>(version), 8);
    dir.write("other", image);
    EXPECT_EQ(fileVersionText(dir.file("other")), "4.2.0.117");
    EXPECT_EQ(fileVersion(dir.file("other")), 0x0004000200000075u);
}

TEST(FileVersion, FilesWithoutAVersionGiveZero) {
    TempFolder dir;
    const std::string image = readSelf();
    const std::size_t at = noteOffset(image);

    std::string badDescSize = image;
    // This is the second byte of descsz, so 8 turns into 0x7F08, or 32520.
    badDescSize[at + 5] = '\x7F';  // descsz runs past the section
    dir.write("bad-desc", badDescSize);

    std::string otherOwner = image;
    // Changes the first letter of the owner name but not its length, so only a comparison of the
    // name can reject the note.
    otherOwner[at + 12] = 'N';
    dir.write("other-owner", otherOwner);

    dir.write("truncated", image.substr(0, 200));
    dir.write("text", "just some text\n");
    dir.write("empty", "");

    std::string badSectionTable = image;
    // The offset becomes 0x7FFFFFFFFFFFFFF0; adding the size of a table to it would pass the
    // largest signed 64-bit value. Such a file must still give 0.
    badSectionTable.replace(0x28, 8, std::string("\xF0\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8));  // e_shoff
    dir.write("bad-shoff", badSectionTable);

    for (const char* name : {"bad-desc", "other-owner", "truncated", "text", "empty", "bad-shoff", "missing"})
        EXPECT_EQ(fileVersion(dir.file(name)), 0u) << name;
    EXPECT_EQ(fileVersion(dir.path().string()), 0u);  // a folder
    EXPECT_EQ(fileVersion("/dev/null"), 0u);
    EXPECT_EQ(fileVersionText(dir.file("missing")), "0.0.0.0");
}

TEST(FileVersion, VersionToText) {
    // The low half comes first in the call, although it holds the last two numbers of the text.
    EXPECT_EQ(versionToText((0u << 16) | 117, (4u << 16) | 2), "4.2.0.117");
    EXPECT_EQ(versionToText(0xFFFFFFFF, 0xFFFFFFFF), "65535.65535.65535.65535");
}
