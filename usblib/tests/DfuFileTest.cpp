#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

#include "usblib/dfu/CDfuFile.h"
#include "usblib/dfu/DfuCrc.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/tests/TestFiles.h"

namespace dfu {
namespace {

TEST(DfuCrc, KnownVectorWithoutFinalInversion) {
    const std::string text = "123456789";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The usual CRC-32 of "123456789" is 0xCBF43926; without the final inversion:
    EXPECT_EQ(DfuCrc(bytes), ~0xCBF43926u);
}

TEST(DfuSuffix, ByteExactLayout) {
    std::vector<std::uint8_t> image = {1, 2, 3};
    auto file = MakeDfuFile(image, 0x0106, 0x0003, 0x7A3C);
    ASSERT_EQ(file.size(), 19u);
    std::vector<std::uint8_t> head(file.begin() + 3, file.begin() + 15);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x06, 0x01, 0x03, 0x00, 0x3C, 0x7A, 0x00, 0x01, 'U',
                                               'F', 'D', 16}));
    std::uint32_t crc = DfuCrc(std::span<const std::uint8_t>(file.data(), 15));
    EXPECT_EQ(file[15] | file[16] << 8 | file[17] << 16 | std::uint32_t(file[18]) << 24, crc);
}

TEST(DfuFile, AgreesWithAnIndependentTool) {
    TempFolder folder;
    // The tool writes the suffix; we read it.
    writeFile(folder / "tool.dfu", patternBytes(1000, 3));
    ASSERT_EQ(run("dfu-suffix -a " + (folder / "tool.dfu") + " -v 7a3c -p 0004 -d 0x0122"), 0);
    CDfuFile tool(folder / "tool.dfu");
    EXPECT_TRUE(tool.SignaturePresent());
    EXPECT_TRUE(tool.CheckSuffix(0x7A3C, 0x0004, 0, 0x0100));
    EXPECT_FALSE(tool.CheckSuffix(0x7A3C, 0x0003, 0, 0x0100));
    std::uint16_t version = 0;
    EXPECT_TRUE(tool.GetVersion(version));
    EXPECT_EQ(version, 0x0122);
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(tool.ReadImage(buffer, 0x7A3C, 0x0004), 1000u);
    EXPECT_EQ(buffer.size(), 1016u);

    // We write the suffix; the tool checks it.
    writeFile(folder / "ours.dfu", MakeDfuFile(patternBytes(777, 9), 0x0106, 0x0003, 0x7A3C));
    EXPECT_EQ(run("dfu-suffix -c " + (folder / "ours.dfu")), 0);
    auto bytes = readFile(folder / "ours.dfu");
    bytes[100] ^= 0x40;
    writeFile(folder / "ours.dfu", bytes);
    EXPECT_NE(run("dfu-suffix -c " + (folder / "ours.dfu")), 0);
}

TEST(DfuFile, CheckSuffixAllowances) {
    TempFolder folder;
    struct File {
        const char* name;
        std::uint16_t bcd, product, vendor, dfuVersion;
    } files[] = {
        {"p4.dfu", 0x0106, 0x0004, 0x7A3C, 0x0100},
        {"p3.dfu", 0x0210, 0x0003, 0x7A3C, 0x0100},
        {"p5v11a.dfu", 0x0106, 0x0005, 0x7A3C, 0x011A},
        {"p3v11a.dfu", 0x0106, 0x0003, 0x7A3C, 0x011A},
        {"other.dfu", 0x0106, 0x0003, 0x1234, 0x0100},
    };
    for (const File& f : files)
        writeFile(folder / f.name,
                  MakeDfuFile(patternBytes(64, 1), f.bcd, f.product, f.vendor, f.dfuVersion));
    struct Case {
        const char* file;
        std::uint16_t vendor, product, bcd, dfuVersion;
        bool pass;
    } cases[] = {
        {"p4.dfu", 0x7A3C, 0x0004, 0, 0x0100, true},
        {"p4.dfu", 0x7A3C, 0x0004, 0x9999, 0x0100, true},  // bcdDevice never compared
        {"p4.dfu", 0x7A3C, 0xFFFE, 0, 0x0100, true},       // download products take any
        {"p4.dfu", 0x7A3C, 0xFFF5, 0, 0x0100, true},
        {"p4.dfu", 0x7A3C, 0xFFF4, 0, 0x0100, false},
        {"p4.dfu", 0xFFFF, 0xFFFE, 0, 0x0100, true},
        {"p4.dfu", 0xFFFF, 0xFFFD, 0, 0x0100, false},
        {"p4.dfu", 0x7A3C, 0x0003, 0, 0x0100, false},
        {"p3.dfu", 0x7A3C, 0x0003, 0x0106, 0x0100, true},
        {"p5v11a.dfu", 0x7A3C, 0x0003, 0x0106, 0x0100, false},  // version allowed, product not
        {"p3v11a.dfu", 0x7A3C, 0x0003, 0x0106, 0x0100, true},
        {"p3v11a.dfu", 0x7A3C, 0x0003, 0, 0x0100, false},  // bcd 0: version must match
        {"other.dfu", 0x7A3C, 0xFFFE, 0, 0x0100, true},
        {"other.dfu", 0x7A3C, 0x0003, 0, 0x0100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDfuFile(folder / c.file).CheckSuffix(c.vendor, c.product, c.bcd, c.dfuVersion),
                  c.pass)
            << c.file << " " << c.vendor << ":" << c.product << " bcd " << c.bcd;
}

// The bytes handed out for download must be the bytes whose suffix and CRC were
// checked: one read serves both. (Read twice, a file changed in between went out
// unchecked, and one that had been shorter than its suffix made the length wrap.)
TEST(DfuFile, AnImageIsCheckedAndHandedOutFromOneRead) {
    TempFolder folder;
    const std::string path = folder / "f.dfu";
    writeFile(path, MakeDfuFile(patternBytes(300, 1), 0x0106, 3, kMakerVendor));
    CDfuFile file(path);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(file.ReadImage(buffer, kMakerVendor, 3), 300u);
    EXPECT_EQ(buffer.size(), 316u);
    // A watch on a file reports events without names, one record each; an open and
    // its close alternate, so none is merged with the one before.
    inotify_event events[8];
    const ssize_t read = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_EQ(read, static_cast<ssize_t>(2 * sizeof(inotify_event))) << "read more than once";
}

TEST(DfuFile, DamagedShortAndMissingFilesFail) {
    TempFolder folder;
    auto good = MakeDfuFile(patternBytes(300, 5), 0x0012, 0x0003, 0x7A3C);
    writeFile(folder / "good.dfu", good);
    std::uint16_t version = 0;
    EXPECT_TRUE(CDfuFile(folder / "good.dfu").GetVersion(version));
    EXPECT_EQ(version, 0x0012);

    std::vector<std::size_t> flips = {0, 150, 299, 300, 307, 311, 312, 315};
    for (std::size_t at : flips) {
        auto bad = good;
        bad[at] ^= 0x01;
        writeFile(folder / "bad.dfu", bad);
        CDfuFile file(folder / "bad.dfu");
        // Even bcdDevice, which is never compared itself, is covered by the CRC.
        EXPECT_FALSE(file.CheckSuffix(0x7A3C, 0x0003, 0, 0x0100)) << at;
        std::vector<std::uint8_t> buffer;
        EXPECT_EQ(file.ReadImage(buffer, 0x7A3C, 0x0003), 0u) << at;
    }
    // A suffix with nothing before it is no firmware, however well its CRC checks:
    // there is no image to program, so no check passes and no version is read.
    for (std::uint16_t product : {std::uint16_t{3}, std::uint16_t{0xFFFE}}) {
        writeFile(folder / "suffix.dfu", MakeDfuFile({}, 0x0106, product, 0x7A3C));
        CDfuFile file(folder / "suffix.dfu");
        EXPECT_TRUE(file.HasSuffix());
        EXPECT_FALSE(file.CheckSuffix(0x7A3C, product, 0, 0x0100)) << product;
        EXPECT_FALSE(file.CheckSuffix(0x7A3C, product, 0x0106, 0x0100)) << product;
        version = 0;
        EXPECT_FALSE(file.GetVersion(version)) << product;
        EXPECT_EQ(version, 0);
        std::vector<std::uint8_t> buffer;
        EXPECT_EQ(file.ReadImage(buffer, 0x7A3C, product), 0u);
    }
    // One image byte is enough.
    writeFile(folder / "one.dfu", MakeDfuFile(std::vector<std::uint8_t>{7}, 0x0106, 3, 0x7A3C));
    EXPECT_TRUE(CDfuFile(folder / "one.dfu").CheckSuffix(0x7A3C, 3, 0, 0x0100));
    writeFile(folder / "short.dfu", std::vector<std::uint8_t>(15, 'U'));
    EXPECT_FALSE(CDfuFile(folder / "short.dfu").GetVersion(version));
    EXPECT_FALSE(CDfuFile(folder / "short.dfu").HasSuffix());
    EXPECT_FALSE(CDfuFile(folder / "missing.dfu").CheckSuffix(0x7A3C, 0xFFFE, 0, 0x0100));
    // A file name keeps its case: nothing is upper-cased on the way to the file.
    writeFile(folder / "Mixed.DFU", good);
    EXPECT_TRUE(CDfuFile(folder / "Mixed.DFU").CheckSuffix(0x7A3C, 0x0003, 0, 0x0100));
}

}  // namespace
}  // namespace dfu
