/*
 * Checks the text form of KDP packets against literal lines and argument words. FromBinary loads a
 * binary packet into a CKDPTextPacket, whose arguments can be read or set singly; GetLine prints
 * the result and ToBinary turns it back into a packet. The earlier tests pin chosen commands and
 * argument kinds, and the last walks the command tables and compares serialized bytes after the
 * round trip. Each test builds its own packets, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPTextPacket.h"

using namespace kdp;

namespace {

// The result of FromBinary is dropped, so a line can be checked even for a packet that doesn't
// convert fully.
std::string lineOf(const CKDPBinPacket& packet) {
    CKDPTextPacket text;
    text.FromBinary(packet);
    return text.GetLine();
}

}  // namespace

TEST(KDPTextPacket, LineVectors) {
    auto gain = NewKDPCommand(cmd::GAIN, 0);
    // The value counts hundredths, so 300 prints as 3.00. In the "#J0" head, J is device type 19
    // and 0 the device id.
    gain->SetAddress(1, group::kMic, 300);
    EXPECT_EQ(lineOf(*gain), "#J0 GAIN 1 M 3.00 A");

    auto putget = NewKDPPutGetRequest(0, group::kUnit, 1, 1);
    EXPECT_EQ(lineOf(*putget), "#J0 PUTGET 0 U");

    auto xl = NewKDPPutGetRequest(2, group::kMic, 1, 1);
    xl->SetCommand(cmd::PUTGETXL);
    // The value half of the address word, 0x0101, does not show in the line: only channel and
    // group are printed.
    xl->SetAddress(2, group::kMic, 0x0101);
    EXPECT_EQ(lineOf(*xl), "#J0 PUTGETXL 2 M");

    auto uid = NewKDPRequest(cmd::UID);
    uid->SetDeviceType(255);
    uid->SetDeviceId(254);
    // Hex arguments keep their leading zeros, eight digits in all. Type 255 and id 254 print as
    // "*" and ".".
    uid->SetArg(0, 0x00A1B2C3);
    EXPECT_EQ(lineOf(*uid), "#*. UID 00A1B2C3");
}

TEST(KDPTextPacket, AbsoluteShownOnlyWithTheAbsoluteFlag) {
    auto gain = NewKDPCommand(cmd::GAIN, 0);
    // -150 is stored as 0xFF6A, which must print as -1.50 and not as a large positive number.
    gain->SetAddress(2, group::kLine, static_cast<std::uint16_t>(-150));
    gain->ClearFlags(kKdpFlagAbsolute);
    EXPECT_EQ(lineOf(*gain), "#J0 GAIN 2 L -1.50 R");
    gain->SetRequest(true);  // a request carries no absolute value
    EXPECT_EQ(gain->GetFlags(), 0x40);
    EXPECT_EQ(lineOf(*gain), "#J0 GAIN 2 L -1.50 R");

    // And back: "R" clears the flag, "A" sets it.
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*gain));
    CKDPBinPacket target;
    ASSERT_TRUE(text.ToBinary(target));
    EXPECT_TRUE(target.IsRelative());
    ASSERT_TRUE(text.SetArgText(3, "a"));
    // The target still holds the relative packet, so this conversion has to replace its flag as
    // well as its words.
    ASSERT_TRUE(text.ToBinary(target));
    EXPECT_FALSE(target.IsRelative());
    // Channel 2, group 7, then -150 as 0xFF6A.
    EXPECT_EQ(target.GetArg(0), 0x0207FF6Au);
}

TEST(KDPTextPacket, FixedGroupAddressWordRoundTrip) {
    auto aec = NewKDPCommand(cmd::AEC, 0);
    aec->SetAddress(2, group::kMic, 1);
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*aec));
    // Only channel and value become text arguments, because the group of AEC is fixed.
    ASSERT_EQ(text.GetArgCount(), 2);
    EXPECT_EQ(text.GetArgText(0), "2");
    EXPECT_EQ(text.GetArgText(1), "1");
    EXPECT_EQ(text.GetValueIndex(), 1);
    CKDPBinPacket back;
    ASSERT_TRUE(text.ToBinary(back));
    // The group byte 03 is missing from the text and is put back from the command's fixed group.
    EXPECT_EQ(back.GetArg(0), 0x02030001u);
    EXPECT_EQ(text.GetLine(), "#J0 AEC 2 1");
}

TEST(KDPTextPacket, ChannelTexts) {
    EXPECT_EQ(CKDPTextPacket::ChannelText(255, group::kMic), "*");
    EXPECT_EQ(CKDPTextPacket::ChannelText(3, group::kProcessing), "C");
    EXPECT_EQ(CKDPTextPacket::ChannelText(12, group::kMic), "12");

    auto mute = NewKDPCommand(cmd::MUTE, 0);
    mute->SetAddress(3, group::kProcessing, 1);
    EXPECT_EQ(lineOf(*mute), "#J0 MUTE C P 1");
    mute->SetAddress(255, group::kMic, 0);
    EXPECT_EQ(lineOf(*mute), "#J0 MUTE * M 0");

    // Letters read back as channels: "A" is 1 in P and 5 in M.
    CKDPTextPacket text;
    text.SetCommand(cmd::MUTE);
    // The group goes in before the channel, since the meaning of a channel letter depends on it.
    ASSERT_TRUE(text.SetArgText(1, "P"));
    ASSERT_TRUE(text.SetArgText(0, "C"));
    EXPECT_EQ(text.GetChannel(), 3);
    ASSERT_TRUE(text.SetArgText(1, "M"));
    ASSERT_TRUE(text.SetArgText(0, "A"));
    EXPECT_EQ(text.GetChannel(), 5);
    ASSERT_TRUE(text.SetArgText(0, "7"));
    EXPECT_EQ(text.GetChannel(), 7);
}

TEST(KDPTextPacket, ToggleOfMuteKeepsTheAddress) {
    auto mute = NewKDPCommand(cmd::MUTE, 0);
    mute->SetAddress(6, group::kLine, 0);
    ASSERT_TRUE(mute->SetToggleValue(2));
    // Only the low half changes: channel 6 and group 7 stay in the upper bytes.
    EXPECT_EQ(mute->GetArg(0), 0x06070002u);
}

TEST(KDPTextPacket, SignedByteOfMinus128IsEmpty) {
    auto ramp = NewKDPCommand(cmd::RAMP, 0);
    // Two signed bytes share the value: 0x05 is 5, and 0x80 would be -128, which stands for no
    // value.
    ramp->SetAddress(1, group::kMic, 0x0580);
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*ramp));
    EXPECT_EQ(text.GetArgText(2), "5");
    EXPECT_EQ(text.GetArgText(3), "");
    // The raw byte is kept without sign extension, so converting back restores 0x80 although the
    // text is empty.
    EXPECT_EQ(text.GetArgValue(3), 128u);
    CKDPBinPacket back;
    ASSERT_TRUE(text.ToBinary(back));
    EXPECT_EQ(back.GetValue(), 0x0580);
}

// Value to text and back for each kind, through a command that has an argument of it.
TEST(KDPTextPacket, ConversionsPerKind) {
    struct Case {
        std::uint16_t command;
        int index;
        std::uint32_t value;
        const char* text;
        std::uint32_t back;  // the value read back from the text
    };
    // Signed values narrower than 32 bits come back sign-extended: 0xFFD3 is -45, prints as -0.45
    // and returns as 0xFFFFFFD3. The 0.29 row guards against truncation, as 0.29 times 100 in
    // floating point falls just below 29. An unknown letter prints as "?" and reads back as 0.
    const Case cases[] = {
        {cmd::MLINE, 1, 0xFFFF, "-1", 0xFFFFFFFF},               // signed, 2 bytes
        {cmd::TIMELOCALE, 1, 0xFFFF9D90, "-25200", 0xFFFF9D90},  // signed, 4 bytes
        {cmd::UCLOCK, 0, 0xF0000000, "4026531840", 0xF0000000},  // unsigned, 4 bytes
        {cmd::GAIN, 2, 0xFFD3, "-0.45", 0xFFFFFFD3},             // signed hundredths
        {cmd::CAMSWITCHLAG, 0, 29, "0.29", 29},             // unsigned hundredths, no rounding loss
        {cmd::UID, 0, 0xDEADBEEF, "DEADBEEF", 0xDEADBEEF},  // hex
        {cmd::AGC, 1, 7, "L", 7},                           // group
        {cmd::AGC, 1, 4, "?", 0},                           // unknown group
        {cmd::FILTER, 2, 255, "*", 255},                    // filter number
        {cmd::FILTER, 2, 3, "3", 3},
        {cmd::FILTER, 3, 11, "11", 11},                  // filter type
        {cmd::FILTER, 4, 2000000, "20000.00", 2000000},  // frequency
        {cmd::FILTER, 6, 5, "0.05", 5},                  // bandwidth
        {cmd::LVL, 2, 10, "M", 10},                      // position
        {cmd::LVL, 2, 3, "?", 0},
        {cmd::ENETADDR, 0, 0x0100A8C0, "192.168.0.1", 0x0100A8C0},  // IPv4, least significant first
        {cmd::RAMP, 3, 0x7F, "127", 127},                           // signed byte
        {cmd::RAMP, 3, 0xFF, "-1", 0xFFFFFFFF},
        {cmd::MUTE, 2, 2, "2", 2},  // toggle
    };
    for (const Case& c : cases) {
        CKDPTextPacket text;
        ASSERT_TRUE(text.SetCommand(c.command));
        ASSERT_TRUE(text.SetArgValue(c.index, c.value)) << c.command << "/" << c.index;
        EXPECT_EQ(text.GetArgText(c.index), c.text) << c.command << "/" << c.index;
        EXPECT_EQ(text.GetArgValue(c.index), c.back) << c.command << "/" << c.index;
    }

    CKDPTextPacket text;
    text.SetCommand(cmd::UID);
    // A hex text needs exactly eight hex digits; one too few, one too many, a G or nothing at all
    // reads as 0.
    for (const char* bad : {"1234567", "123456789", "1234567G", ""}) {
        text.SetArgText(0, bad);
        EXPECT_EQ(text.GetArgValue(0), 0u) << bad;
    }
    text.SetCommand(cmd::ENETADDR);
    // An address needs four numbers of at most 255 with nothing after them, or it reads as 0.
    for (const char* bad : {"1.2.3", "1.2.3.256", "a.b.c.d", "1.2.3.4x"}) {
        text.SetArgText(0, bad);
        EXPECT_EQ(text.GetArgValue(0), 0u) << bad;
    }
}

TEST(KDPTextPacket, SettingArguments) {
    CKDPTextPacket text;
    // Before a command is chosen the object is invalid and prints an empty line.
    EXPECT_FALSE(text.IsValid());
    EXPECT_EQ(text.GetLine(), "");
    EXPECT_FALSE(text.SetCommand(0));
    EXPECT_FALSE(text.SetCommand(220));
    ASSERT_TRUE(text.SetCommand(cmd::LABEL));
    EXPECT_EQ(text.GetArgText(2), "0");     // the reserved argument shows its default
    EXPECT_FALSE(text.SetArgText(2, "5"));  // and cannot be set
    EXPECT_FALSE(text.SetArgText(4, "x"));  // beyond the count
    // An overlong text is accepted but cut to 127 characters.
    EXPECT_TRUE(text.SetArgText(3, std::string(200, 'x')));
    EXPECT_EQ(text.GetArgText(3).size(), 127u);
    EXPECT_EQ(text.GetValueIndex(), 3);

    ASSERT_TRUE(text.SetCommand(cmd::AGC));
    // Changing the command replaces the LABEL arguments with the defaults of AGC.
    EXPECT_EQ(text.GetArgText(0), "*");
    EXPECT_EQ(text.GetArgText(1), "M");
    EXPECT_EQ(text.GetArgText(2), "1");
    EXPECT_EQ(text.GetToggle(), 1);
    ASSERT_TRUE(text.SetToggle(0));
    EXPECT_EQ(text.GetArgText(2), "0");
}

TEST(KDPTextPacket, LabelTextFollowsTheAddressWord) {
    auto label = NewKDPCommand(cmd::LABEL, 0);
    label->SetAddress(2, group::kMic, 0);
    // Word 0 holds the address, so the label starts at word 1. In the text form it is argument 3,
    // after channel, group and the reserved value.
    ASSERT_TRUE(label->SetArgText(1, "Podium", 32));
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*label));
    EXPECT_EQ(text.GetArgText(3), "Podium");
    EXPECT_EQ(text.GetLine(), "#J0 LABEL 2 M 0 Podium");
    CKDPBinPacket back;
    ASSERT_TRUE(text.ToBinary(back));
    EXPECT_EQ(back.GetArgText(1, 32), "Podium");
    EXPECT_EQ(back.GetArg(0), 0x02030000u);
}

TEST(KDPTextPacket, LineStaysWithin63Characters) {
    auto version = NewKDPCommand(cmd::DSPVER, 0);  // number, two texts of 32
    version->SetArg(0, 1);
    version->SetArgText(1, std::string(31, 'v'), 32);
    // The first text fills words 1 to 8, 32 bytes, so the second starts at word 9.
    version->SetArgText(9, std::string(20, 'd'), 32);
    std::string line = lineOf(*version);
    // The line has 44 characters here; a space and the 20 of the date would make 65, so that
    // argument is left out whole and not cut.
    EXPECT_EQ(line, "#J0 DSPVER 1 " + std::string(31, 'v'));  // the date would not fit
    EXPECT_LE(line.size(), 63u);

    auto dial = NewKDPCommand(cmd::DIAL, 0);
    dial->SetAddress(1, group::kTelephone, 0);
    dial->SetArgText(1, "5551234", 44);
    EXPECT_EQ(lineOf(*dial), "#J0 DIAL 1 0 5551234");
}

TEST(KDPTextPacket, CommandWithoutTextEntry) {
    auto aamb = NewKDPCommand(cmd::AAMB, 0);
    ASSERT_NE(aamb, nullptr);
    EXPECT_EQ(aamb->GetArgCount(), 1);
    EXPECT_TRUE(aamb->IsAddressed());
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*aamb));
    // The binary table gives this command an address word but the text table gives it no
    // arguments, so only the head prints, with its trailing space.
    EXPECT_EQ(text.GetArgCount(), 0);
    EXPECT_EQ(text.GetLine(), "#J0 ");
}

TEST(KDPTextPacket, FixedGroupCommandsThatNameTheirGroup) {
    // TELCOLVLCTRL keeps a group argument beside its fixed group; GMUTE has no address word.
    auto telco = NewKDPCommand(cmd::TELCOLVLCTRL, 0);
    telco->SetAddress(1, group::kTelephone, 1);
    EXPECT_EQ(lineOf(*telco), "#J0 TELCOLVLCTRL 1 R 1");
    EXPECT_EQ(telco->GetToggleValue(), 1);

    auto gmute = NewKDPCommand(cmd::GMUTE, 0);
    // The upper half holds the group, 3 for M, and the lower half the value.
    gmute->SetArg(0, 0x00030001);
    CKDPTextPacket text;
    ASSERT_TRUE(text.FromBinary(*gmute));
    EXPECT_EQ(text.GetLine(), "#J0 GMUTE M 1");
    CKDPBinPacket back;
    ASSERT_TRUE(text.ToBinary(back));
    EXPECT_EQ(back.GetArg(0), 0x00030001u);
}

TEST(KDPTextPacket, DeviceCharacters) {
    // Digits cover 0 to 9 and letters 10 to 25; 26 is the first value without a character.
    const std::pair<int, char> cases[] = {{254, '.'}, {255, '*'}, {0, '0'},  {9, '9'},  {10, 'A'},
                                          {19, 'J'},  {20, 'K'},  {21, 'L'}, {25, 'P'}, {26, '?'}};
    for (auto [value, ch] : cases) {
        EXPECT_EQ(CKDPTextPacket::DeviceChar(static_cast<std::uint8_t>(value)), ch) << value;
    }
    EXPECT_EQ(CKDPTextPacket::GroupLetter(29), 'W');
    EXPECT_EQ(CKDPTextPacket::GroupCode('W'), 29);
    // Letters that name no group or position give 0 and not an error.
    EXPECT_EQ(CKDPTextPacket::GroupCode('Z'), 0);
    EXPECT_EQ(CKDPTextPacket::PositionLetter(11), 'S');
    EXPECT_EQ(CKDPTextPacket::PositionCode('Q'), 0);
}

namespace {

std::vector<std::uint8_t> wireOf(CKDPBinPacket& packet) {
    std::vector<std::uint8_t> bytes(packet.GetWireSize());
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded and the
    // bytes are still returned.
    EXPECT_TRUE(packet.Serialize(bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace

// Every command of the tables prints as text, and its text form converts back: a packet
// with only its address set comes back byte for byte; one full of arbitrary bytes reaches
// a fixed point after one conversion (reserved bytes and unknown letters do not survive).
TEST(KDPTextPacket, EveryCommandPrintsAndConvertsBack) {
    // Argument layouts that do not cover their frame: a shorter binary form (RADIOSCANRES)
    // or more argument bytes than words (PHONEBOOKREAD).
    const std::set<int> noTextRoundTrip = {79, 143};
    for (int id = 1; id < kKdpCommandLimit; ++id) {
        auto command = static_cast<std::uint16_t>(id);
        const KDPCommand* entry = KDPCommandTables::findCommand(command, 19);
        std::string head = std::string("#J0 ") + entry->name;
        // A fixed group must be used where there is one: the text may omit the group, and another
        // one would be lost on the way back.
        std::uint32_t group = entry->hasFixedGroup() ? entry->fixedGroup : group::kLine;
        for (bool pattern : {false, true}) {
            auto packet = NewKDPCommand(command, 0);
            ASSERT_NE(packet, nullptr);
            if (pattern && !packet->IsDataCommand()) {
                for (int i = 0; i < packet->GetArgCount(); ++i) {
                    // Each word differs from the one before in every byte (0x41424344,
                    // 0x42434445), so swapped or skipped words show up.
                    packet->SetArg(i, 0x41424344u + 0x01010101u * static_cast<std::uint32_t>(i));
                }
            }
            // Set after the fill, so that the address word holds a valid channel and group and not
            // pattern bytes.
            if (packet->IsAddressed()) packet->SetAddress(2, group, pattern ? 0x0102 : 0);

            CKDPTextPacket text;
            bool converted = text.FromBinary(*packet);
            std::string line = text.GetLine();
            EXPECT_EQ(line.substr(0, head.size()), head) << id;
            // These two still print their head, but the conversion must report failure, and there
            // is nothing to convert back.
            if (noTextRoundTrip.count(id)) {
                EXPECT_FALSE(converted) << id;
                continue;
            }
            ASSERT_TRUE(converted) << id << " " << line;
            CKDPBinPacket back;
            ASSERT_TRUE(text.ToBinary(back)) << id;
            if (!pattern) {
                // Without text arguments the address has no way through the text, so the bytes are
                // not compared.
                if (entry->argumentCount > 0) {
                    EXPECT_EQ(wireOf(*packet), wireOf(back)) << line;
                }
                continue;
            }
            // The first conversion may drop reserved bytes, so the pattern case compares the first
            // result with the second and not with the original packet.
            CKDPTextPacket again;
            ASSERT_TRUE(again.FromBinary(back)) << line;
            EXPECT_EQ(again.GetLine(), line);
            CKDPBinPacket twice;
            ASSERT_TRUE(again.ToBinary(twice));
            EXPECT_EQ(wireOf(back), wireOf(twice)) << line;
        }
    }
}
