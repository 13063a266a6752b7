/*
 * Checks how ADeviceRecord turns a comma-separated arrival description into its fields, and what
 * it keeps when the text cannot be read. The tests build descriptions with join, construct a
 * record from them and compare its public members. The fields are name, path, language, length of
 * the product text, product text and version. The length matters when the product text has commas
 * of its own.
 */
#include <gtest/gtest.h>

#include "platform/text/Utf.h"
#include "updater/core/ADeviceRecord.h"

namespace {

constexpr const char16_t* kName = u"HCD_#0000.Root_#0001.Port_#0002";
// A raw string, so the backslashes of the prefix stand as they are. The vendor and product numbers
// that the record should report, 0x7A3C and 0x0003, are read out of this path.
constexpr const char16_t* kPath =
    uR"(\\?\HID#VID_7A3C&PID_0003&MI_03#7&1A2B3C4D&0&0000#{interface class id})";

struct Case {
    const char* what;
    std::u16string description;
    std::u16string name;
    std::u16string path;
    std::u16string product;
    std::uint32_t language;
    std::uint16_t vendor;
    std::uint16_t productId;
    std::uint16_t version;
};

// The comma depends on whether text is still empty, so the first field must not be empty; here it
// is the device name. A later empty field keeps its comma, which the cases with an empty sixth or
// seventh field rely on.
std::u16string join(std::initializer_list<std::u16string> fields) {
    std::u16string text;
    for (const std::u16string& field : fields) text += (text.empty() ? u"" : u",") + field;
    return text;
}

TEST(ADeviceRecord, ReadsTheArrivalDescription) {
    const std::u16string name = kName;
    const std::u16string path = kPath;
    // Without the leading prefix the path is still stored, but both numbers stay 0.
    const std::u16string bare = uR"(HID#VID_7A3C&PID_0003&MI_03#7&1A2B3C4D&0&0000)";
    // The tags are matched by letter case while the hexadecimal digits after them are not: this
    // path gives 0 and 0, the next one 0x7A3C and 0x00AB.
    const std::u16string lowerTag = uR"(\\?\HID#vid_7A3C&pid_0003&MI_03)";
    const std::u16string lowerDigits = uR"(\\?\HID#VID_7a3c&PID_00ab&MI_03)";
    const std::u16string brokenLine =
        uR"(\\?\HID#VID_7A3C&PID_0003)"
        u"\n&MI_03";
    const std::u16string dfuPath = uR"(\\?\USB#VID_7A3C&PID_F003#5&2B)";
    // Language and version are hexadecimal: 0x0409 is 1033 and 0x006A is 106, where reading stops
    // at the semicolon. With six fields the length is not checked, so 99 does no harm. Five or
    // seven fields leave the defaults, among them "(unknown)" as product.
    const Case cases[] = {
        {"the six fields", join({name, path, u"0x0409", u"30", u"Speaker Phone X", u"0x006A;"}),
         name, path, u"Speaker Phone X", 1033, 0x7A3C, 0x0003, 106},
        {"a path without its prefix",
         join({name, bare, u"0x0409", u"30", u"Speaker Phone X", u"0x006A;"}), name, bare,
         u"Speaker Phone X", 1033, 0, 0, 106},
        {"lower-case vid_ and pid_",
         join({name, lowerTag, u"0x0409", u"30", u"Speaker Phone X", u"0x006A;"}), name, lowerTag,
         u"Speaker Phone X", 1033, 0, 0, 106},
        {"lower-case digits", join({name, lowerDigits, u"0x0409", u"2", u"P", u"0x0100;"}), name,
         lowerDigits, u"P", 1033, 0x7A3C, 0x00AB, 256},
        {"a line break in the path", join({name, brokenLine, u"0x0409", u"2", u"P", u"0x0001;"}),
         name, brokenLine, u"P", 1033, 0, 0, 1},
        {"a device in download mode", join({name, dfuPath, u"0x0409", u"6", u"DFU", u"0x0013;"}),
         name, dfuPath, u"DFU", 1033, 0x7A3C, 0xF003, 19},
        {"an empty description", u"", u"", u"", u"(unknown)", 1033, 0, 0, 0},
        {"five fields", join({name, path, u"0x0409", u"30", u"Speaker Phone X"}), u"", u"",
         u"(unknown)", 1033, 0, 0, 0},
        {"an empty sixth field", join({name, path, u"0x0409", u"30", u"Speaker Phone X", u""}),
         name, path, u"Speaker Phone X", 1033, 0x7A3C, 0x0003, 0},
        {"a comma at the end",
         join({name, path, u"0x0409", u"30", u"Speaker Phone X", u"0x006A;", u""}), u"", u"",
         u"(unknown)", 1033, 0, 0, 0},
        {"six fields with a wrong length",
         join({name, path, u"0x0409", u"99", u"Speaker Phone X", u"0x006A;"}), name, path,
         u"Speaker Phone X", 1033, 0x7A3C, 0x0003, 106},
        {"another language", join({name, path, u"0x0407", u"2", u"X", u"0x0064;"}), name, path,
         u"X", 0x0407, 0x7A3C, 0x0003, 100},
        {"no digits anywhere", join({name, path, u"lang", u"n", u"X", u"ver;"}), name, path, u"X",
         0, 0x7A3C, 0x0003, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ADeviceRecord record(nullptr, c.description);
        EXPECT_EQ(record.deviceName, c.name);
        EXPECT_EQ(record.devicePath, c.path);
        EXPECT_EQ(record.productName, c.product);
        EXPECT_EQ(record.languageId, c.language);
        EXPECT_EQ(record.vendorId, c.vendor);
        EXPECT_EQ(record.productId, c.productId);
        EXPECT_EQ(record.version, c.version);
        // The description carries neither of these two, so they keep their starting values in
        // every case.
        EXPECT_EQ(record.firmwareFile, u"");
        EXPECT_EQ(record.progressWindow, 0u);
    }
}

TEST(ADeviceRecord, AProductTextWithCommasIsReadByItsLength) {
    const std::u16string name = kName;
    const std::u16string path = kPath;
    struct Product {
        std::u16string text;
        std::u16string length;
    };
    // The length counts bytes of UTF-16, two per character here: "Speaker, Phone X" has 16
    // characters and so 32, "a,,b," has 5 and so 10.
    const Product products[] = {
        {u"Speaker, Phone X", u"32"},
        {u",", u"2"},
        {u"a,,b,", u"10"},
    };
    for (const Product& product : products) {
        SCOPED_TRACE(platform::utf16ToUtf8(product.text));
        const ADeviceRecord record(
            nullptr, join({name, path, u"0x0409", product.length, product.text, u"0x006A;"}));
        EXPECT_EQ(record.deviceName, name);
        EXPECT_EQ(record.devicePath, path);
        EXPECT_EQ(record.productName, product.text);
        EXPECT_EQ(record.version, 106);
        EXPECT_EQ(record.vendorId, 0x7A3C);
        EXPECT_EQ(record.productId, 0x0003);
    }

    // When the length does not lead to a comma and a last field without one, the
    // text cannot be read and the record keeps its defaults.
    const std::u16string unreadable[] = {
        join({name, path, u"0x0409", u"30", u"Speaker, Phone X", u"0x006A;"}),
        join({name, path, u"0x0409", u"33", u"Speaker, Phone X", u"0x006A;"}),
        join({name, path, u"0x0409", u"0x20", u"Speaker, Phone X", u"0x006A;"}),
        join({name, path, u"0x0409", u"200", u"Speaker, Phone X", u"0x006A;"}),
        join({name, path, u"0x0409", u"32", u"Speaker, Phone X", u"0x006A;", u"extra"}),
    };
    // In turn: 30 bytes end before the X and not at a comma, 33 is odd, 0x20 is not plain decimal,
    // 200 runs past the end, and after a correct 32 the rest still holds a comma.
    for (const std::u16string& description : unreadable) {
        SCOPED_TRACE(platform::utf16ToUtf8(description));
        const ADeviceRecord record(nullptr, description);
        EXPECT_EQ(record.deviceName, u"");
        EXPECT_EQ(record.productName, u"(unknown)");
        EXPECT_EQ(record.version, 0);
        EXPECT_EQ(record.vendorId, 0);
    }
}

TEST(ADeviceRecord, KeepsTheLibraryHandle) {
    // Any address will do as a handle, because the test compares the pointer and does not use what
    // it points to.
    int library = 0;
    const ADeviceRecord record(&library, u"");
    EXPECT_EQ(record.library, &library);
}

}  // namespace
