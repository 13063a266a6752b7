/*
 * Checks the simulated telephone line: its phone book page, its hook state and the number it
 * dialled last. Entries are parsed from text and laid out as a page, then command frames go into a
 * unit with the line attached, and the outcome is read back from the unit's blocks and replies.
 * The fixture keeps one such unit per test, and the steps of a test build on the hook state and
 * number left by the ones before. The later tests add, replace and delete phone book entries, down
 * to an empty book and up to a full one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimTelephoneLine.h"
#include "sim/unit/SimUnit.h"

namespace {

using sim::Bytes;
using sim::SimFrame;
using sim::SimTelephoneLine;

// The last '=' divides name from number, so "A=B=12" is the name "A=B" with the number "12". A
// name has 1 to 16 characters, and a number may hold '*', '#' and ',' beside digits but no
// letters.
TEST(SimTelephoneLine, EntriesFromTheCommandLine) {
    const struct {
        const char* text;
        bool valid;
        const char* name;
        const char* number;
    } cases[] = {
        {"Front Desk=5551234", true, "Front Desk", "5551234"},
        {"Ops=*9,#1", true, "Ops", "*9,#1"},
        {"A=B=12", true, "A=B", "12"},
        {"Sixteen chars ok=1", true, "Sixteen chars ok", "1"},
        {"Seventeen chars!!=1", false, "", ""},
        {"=123", false, "", ""},
        {"Name=", false, "", ""},
        {"Name=12a", false, "", ""},
        {"NoNumber", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto entry = SimTelephoneLine::parseEntry(c.text);
        ASSERT_EQ(entry.has_value(), c.valid) << c.text;
        // A refused text has no entry to look into.
        if (!entry) continue;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->number, c.number);
    }
    // 44 characters is the longest number: its field in the page is 45 bytes and one is left for
    // the NUL.
    EXPECT_FALSE(SimTelephoneLine::parseEntry("N=" + std::string(45, '1')));
    EXPECT_TRUE(SimTelephoneLine::parseEntry("N=" + std::string(44, '1')));
}

TEST(SimTelephoneLine, PhoneBookPageByteForByte) {
    // An empty book is four zero bytes, not a page of no length.
    EXPECT_EQ(SimTelephoneLine::phoneBookPage({}), Bytes(4, 0));
    // An entry takes 63 bytes: one for the speed dial, 17 for the name from offset 1 and 45 for
    // the number from offset 18. The second entry therefore starts at 63.
    Bytes expected(2 * 63, 0);
    const std::string first = "Front Desk";
    const std::string firstNumber = "5551234";
    std::copy(first.begin(), first.end(), expected.begin() + 1);
    std::copy(firstNumber.begin(), firstNumber.end(), expected.begin() + 18);
    expected[63 + 1] = 'L';
    expected[63 + 18] = '9';
    EXPECT_EQ(SimTelephoneLine::phoneBookPage({{"Front Desk", "5551234"}, {"L", "9"}}), expected);
}

// A unit with the telephone line attached and one entry in its book. The helpers read state only
// from the unit's page (1, 17), as a client would see it.
class SimTelephoneLineUnit : public ::testing::Test {
  protected:
    SimTelephoneLineUnit() {
        sim::SimQ45::load(unit_, false);
        SimTelephoneLine::attach(unit_, {{"Front Desk", "5551234"}});
    }
    std::vector<Bytes> Set(std::uint16_t command, std::uint16_t value,
                           const std::string& text = {}) {
        SimFrame frame;
        frame.deviceType = unit_.deviceType();
        frame.command = command;
        // The line is channel 1, group 17; with value 1 the word is 0x01110001.
        frame.setWord(0, (1u << 24) | (17u << 16) | value);
        if (!text.empty()) {
            // The text goes out in a fixed field of 48 bytes, padded with NULs, so it must not be
            // longer than that. It is appended behind word 0, which has to be set first.
            Bytes body(48, 0);
            std::copy(text.begin(), text.end(), body.begin());
            frame.body.insert(frame.body.end(), body.begin(), body.end());
        }
        return unit_.handleFrame(frame).replies;
    }
    // Offset 44 of the line's page is the hook state; at() throws if the page is missing.
    bool OffHook() const { return unit_.block(1, 17).at(44) != 0; }
    std::string LastNumber() const {
        const Bytes page = unit_.block(1, 17);
        std::string number;
        // The number fills at most offsets 45 to 89 and ends at the first NUL.
        for (std::size_t at = 45; at < 90 && page.at(at) != 0; ++at)
            number += static_cast<char>(page[at]);
        return number;
    }
    static std::string DialText(const Bytes& encoded) {
        const auto frame = SimFrame::decode(encoded.data(), encoded.size());
        std::string text;
        // Starts at 4 to pass over the address word. A frame that does not decode gives an empty
        // text.
        for (std::size_t at = 4; frame && at < frame->body.size() && frame->body[at] != 0; ++at)
            text += static_cast<char>(frame->body[at]);
        return text;
    }

    sim::SimUnit unit_{sim::SimUnitConfig{}};
};

TEST_F(SimTelephoneLineUnit, TheBookIsTheUnitsPage) {
    EXPECT_EQ(unit_.block(0, 13), SimTelephoneLine::phoneBookPage({{"Front Desk", "5551234"}}));
}

// TE with 1 takes the line off hook, 0 puts it back and 2 toggles it. Digits sent during one call
// are joined, "555" and "1234" to "5551234"; the first digits of the next call start a new number.
TEST_F(SimTelephoneLineUnit, HookAndDigitsOfACallMakeTheLastNumber) {
    EXPECT_FALSE(OffHook());
    EXPECT_EQ(Set(kdp::cmd::TE, 1).size(), 1u) << "the echo only";
    EXPECT_TRUE(OffHook());
    Set(kdp::cmd::DIAL, 0, "555");
    Set(kdp::cmd::DIAL, 0, "1234");
    EXPECT_EQ(LastNumber(), "5551234");
    Set(kdp::cmd::TE, 0);
    EXPECT_FALSE(OffHook());
    EXPECT_EQ(LastNumber(), "5551234") << "kept after the call";
    Set(kdp::cmd::TE, 2);
    EXPECT_TRUE(OffHook()) << "toggled";
    Set(kdp::cmd::DIAL, 0, "9");
    EXPECT_EQ(LastNumber(), "9") << "a new call";
}

TEST_F(SimTelephoneLineUnit, RedialTakesTheLineOffHookAndDialsTheLastNumber) {
    Set(kdp::cmd::TE, 1);
    Set(kdp::cmd::DIAL, 0, "5551234");
    Set(kdp::cmd::TE, 0);
    const auto replies = Set(kdp::cmd::REDIAL, 0);
    // The order matters: the echo of REDIAL, then TE to go off hook, then DIAL with the number.
    ASSERT_EQ(replies.size(), 3u);
    const auto enable = SimFrame::decode(replies[1].data(), replies[1].size());
    ASSERT_TRUE(enable);
    EXPECT_EQ(enable->command, kdp::cmd::TE);
    EXPECT_EQ(enable->channel(), 1);
    EXPECT_EQ(enable->group(), 17);
    EXPECT_EQ(enable->value(), 1);
    const auto dial = SimFrame::decode(replies[2].data(), replies[2].size());
    ASSERT_TRUE(dial);
    EXPECT_EQ(dial->command, kdp::cmd::DIAL);
    EXPECT_EQ(DialText(replies[2]), "5551234");
    EXPECT_TRUE(OffHook());

    // Off hook already, only the number goes again.
    EXPECT_EQ(Set(kdp::cmd::REDIAL, 0).size(), 2u);
}

TEST_F(SimTelephoneLineUnit, OtherChannelsAreNotTheLine) {
    SimFrame frame;
    frame.deviceType = unit_.deviceType();
    frame.command = kdp::cmd::TE;
    // The same channel and value as the line, but group 29 instead of 17.
    frame.setWord(0, (1u << 24) | (29u << 16) | 1);
    unit_.handleFrame(frame);
    EXPECT_FALSE(OffHook());
}

}  // namespace

namespace {

// A phone book command as the server sends it: texts four characters to a word, the
// first in the high byte.
SimFrame PhoneBookFrame(std::uint8_t deviceType, std::uint16_t command,
                        const std::vector<std::pair<std::size_t, std::string>>& texts,
                        std::size_t words, std::uint32_t first = 0) {
    SimFrame frame;
    frame.deviceType = deviceType;
    frame.command = command;
    // Zeroing the words first fixes the frame's length and gives the OR below a clean start. A
    // text that begins at word 0 needs `first` to be 0, or the two would mix.
    for (std::size_t i = 0; i < words; ++i) frame.setWord(i, 0);
    frame.setWord(0, first);
    for (const auto& [word, text] : texts) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t at = word + i / 4;
            // "Lab" becomes 0x4C616200. The cast to an unsigned byte keeps a negative char from
            // spreading ones over the higher bytes.
            const std::uint32_t shifted = std::uint32_t{static_cast<std::uint8_t>(text[i])}
                                          << (24 - 8 * (i % 4));
            frame.setWord(at, frame.word(at) | shifted);
        }
    }
    return frame;
}

TEST(SimTelephoneLine, PhoneBookCommandsChangeThePageTheUnitReports) {
    sim::SimUnit unit{sim::SimUnitConfig{}};
    sim::SimQ45::load(unit, false);
    SimTelephoneLine::attach(unit, {{"Front Desk", "5551234"}});
    // Speed dial 7, number "#77,1" from word 1, name "Lab" from word 12.
    unit.handleFrame(PhoneBookFrame(unit.deviceType(), kdp::cmd::PHONEBOOKADD,
                                    {{1, "#77,1"}, {12, "Lab"}}, 16, 7));
    Bytes expected = SimTelephoneLine::phoneBookPage({{"Front Desk", "5551234"}, {"Lab", "#77,1"}});
    // phoneBookPage leaves the speed dial byte at 0, so it is set by hand at the start of the
    // second entry.
    expected[63] = 7;
    EXPECT_EQ(unit.block(0, SimTelephoneLine::kGroupPhoneBook), expected);

    // Adding a name again replaces its entry.
    unit.handleFrame(PhoneBookFrame(unit.deviceType(), kdp::cmd::PHONEBOOKADD,
                                    {{1, "9"}, {12, "Front Desk"}}, 16));
    // The replaced entry moves to the end, and "Lab" with its speed dial 7 comes to offset 0.
    expected = SimTelephoneLine::phoneBookPage({{"Lab", "#77,1"}, {"Front Desk", "9"}});
    expected[0] = 7;
    EXPECT_EQ(unit.block(0, SimTelephoneLine::kGroupPhoneBook), expected);

    // A deletion names its entry from word 0 on; four words hold the longest name of 16
    // characters.
    unit.handleFrame(PhoneBookFrame(unit.deviceType(), kdp::cmd::PHONEBOOKDEL, {{0, "Lab"}}, 4));
    EXPECT_EQ(unit.block(0, SimTelephoneLine::kGroupPhoneBook),
              SimTelephoneLine::phoneBookPage({{"Front Desk", "9"}}));
    unit.handleFrame(
        PhoneBookFrame(unit.deviceType(), kdp::cmd::PHONEBOOKDEL, {{0, "Front Desk"}}, 4));
    EXPECT_EQ(unit.block(0, SimTelephoneLine::kGroupPhoneBook), Bytes(4, 0));
}

TEST(SimTelephoneLine, AFullPhoneBookTakesNoMoreEntries) {
    // The first entry takes the place of the four zero bytes rather than following them: 20
    // entries make 1260 bytes, not 1264.
    Bytes page(4, 0);
    for (int i = 0; i < 20; ++i)
        page = SimTelephoneLine::withEntry(page, 0, std::to_string(i), "1");
    EXPECT_EQ(page.size(), 20u * 63);
    // A new name finds all 20 places taken, and the page comes back unchanged.
    EXPECT_EQ(SimTelephoneLine::withEntry(page, 0, "New", "2"), page);
    // Replacing one still works.
    EXPECT_EQ(SimTelephoneLine::withEntry(page, 0, "3", "2").size(), 20u * 63);
}

}  // namespace
