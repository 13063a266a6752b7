#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/tests/TempFolder.h"
#include "platform/version/BuildVersion.h"
#include "platform/version/FileVersion.h"

namespace platform {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Overwrites bytes in place, lowest first, so out must already reach at + bytes; 256 in two bytes
// becomes 00 01.
void putLittle(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The smallest ELF64 file with a section table: a null section, the section names
// and the version record section holding `record`.
std::string miniElf(const std::string& record) {
    // The explicit length keeps the zero bytes inside the string. The names start at index 1 and
    // 11, the values given to entry below.
    const std::string names = std::string("\0.shstrtab\0.vantorel_version\0", 29);
    std::string file(64, '\0');
    // The literal is split because E is a hex digit and would be taken into the \x7F escape.
    std::memcpy(file.data(),
                "\x7F"
                "ELF\x02\x01\x01",
                7);
    const std::size_t namesAt = file.size();
    file += names;
    const std::size_t recordAt = file.size();
    file += record;
    const std::size_t tableAt = file.size();
    putLittle(file, 0x28, tableAt, 8);
    putLittle(file, 0x3A, 64, 2);  // entry size
    putLittle(file, 0x3C, 3, 2);   // count
    putLittle(file, 0x3E, 1, 2);   // names section index
    auto entry = [&file](std::uint32_t name, std::uint64_t offset, std::uint64_t size) {
        std::string header(64, '\0');
        putLittle(header, 0, name, 4);
        putLittle(header, 24, offset, 8);
        putLittle(header, 32, size, 8);
        file += header;
    };
    // The order sets the section indexes: the names must come second to match the index 1 written
    // above.
    entry(0, 0, 0);
    entry(1, namesAt, names.size());
    entry(11, recordAt, record.size());
    return file;
}

TEST(FileVersion, ReadsTheRecordByteForByte) {
    TempFolder folder;
    const auto path = folder.path() / "unit";
    struct Case {
        std::string record;
        std::string text;
    };
    // After the 8-byte tag come four 16-bit numbers, low byte first: FF FF is 65535, 00 01 is 256
    // and 0A 00 is 10.
    const Case cases[] = {
        {std::string("VTVERS1\0\x01\x00\x02\x00\x03\x00\x04\x00", 16), "1.2.3.4"},
        {std::string("VTVERS1\0\xFF\xFF\x00\x01\x0A\x00\x00\x00", 16), "65535.256.10.0"},
        {std::string("VTVERS2\0\x01\x00\x02\x00\x03\x00\x04\x00", 16), ""},  // damaged tag
        {std::string("VTVERS1\0\x01\x00", 10), ""},                          // cut short
    };
    for (const Case& c : cases) {
        writeFile(path, miniElf(c.record));
        EXPECT_EQ(fileVersionText(path), c.text) << c.text;
    }
}

TEST(FileVersion, EveryBinaryOfTheBuildCarriesTheProjectVersion) {
    std::array<std::uint16_t, 4> parts{};
    ASSERT_EQ(readFileVersion("/proc/self/exe", parts), FileVersionResult::Found);
    EXPECT_EQ(parts, (std::array<std::uint16_t, 4>{kBuildVersionMajor, kBuildVersionMinor,
                                                   kBuildVersionPatch, kBuildVersionTweak}));
    EXPECT_EQ(fileVersionText("/proc/self/exe"), kBuildVersionText);
}

TEST(FileVersion, FilesWithoutARecordOrUnreadable) {
    TempFolder folder;
    const auto text = folder.path() / "notes.txt";
    writeFile(text, "just text, no version here\n");
    const auto empty = folder.path() / "empty";
    writeFile(empty, "");
    const auto cut = folder.path() / "cut";
    // 200 bytes keep the ELF header, which still points to the lost table, so the result is empty
    // and not 0.0.0.0.
    writeFile(cut, readFile("/proc/self/exe").substr(0, 200));  // section table is gone

    EXPECT_EQ(fileVersionText(text), "0.0.0.0");
    EXPECT_EQ(fileVersionText(empty), "0.0.0.0");
    EXPECT_EQ(fileVersionText(cut), "");
    EXPECT_EQ(fileVersionText(folder.path() / "missing"), "");
    EXPECT_EQ(fileVersionText(folder.path()), "");
}

TEST(FileVersion, SizesBeyondTheFileAreRefusedBeforeAnythingIsAllocated) {
    // Under AddressSanitizer an allocation of what a header claims would end the test.
    TempFolder folder;
    const std::string record("VTVERS1\0\x01\x00\x02\x00\x03\x00\x04\x00", 16);
    const auto whole = folder.path() / "whole";
    writeFile(whole, miniElf(record));
    // The untouched file has to read well first, so that each refusal below comes from the changed
    // field.
    ASSERT_EQ(fileVersionText(whole), "1.2.3.4");
    struct Case {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        int bytes;
    };
    // With the table at 64 + 29 + 16 = 109, the second header starts at 173 and its size field at
    // 205; the third starts at 237 and its offset field at 261.
    const Case cases[] = {
        {"the largest section table", 0x3A, 0xFFFF, 2},  // with the count below: ~4 GiB
        {"a table past the end", 0x28, 0xFFFFFFFFFFFFFF00u, 8},
        {"names past the end", 64 + 29 + 16 + 64 + 32, 0x7FFFFFFF, 8},      // names section size
        {"a record past the end", 64 + 29 + 16 + 128 + 24, 0xFFFFFFF0, 8},  // record offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string elf = miniElf(record);
        putLittle(elf, c.at, c.value, c.bytes);
        // 65535 entries of 65535 bytes come to 4294836225 bytes; neither number alone claims that
        // much.
        if (c.at == 0x3A) putLittle(elf, 0x3C, 0xFFFF, 2);
        const auto file = folder.path() / "claims";
        writeFile(file, elf);
        std::array<std::uint16_t, 4> parts{};
        EXPECT_EQ(readFileVersion(file, parts), FileVersionResult::Unreadable);
    }
}

}  // namespace
}  // namespace platform
