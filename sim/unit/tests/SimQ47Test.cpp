/*
 * Checks a simulated model from its stored pages up to the frames it exchanges. The first tests
 * compare page builders and the name rule with values written by hand; the later ones load or
 * configure a unit, hand it frames through handleFrame without a socket, and look at the replies,
 * the blocks and the reports to attached links. Gains and meter readings are signed hundredths of
 * a dB. State carries over inside a test, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimMeters.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWireLog.h"

namespace {

using sim::Bytes;
using sim::SimFrame;
using sim::SimQ47;

// Bytes written out by hand: `at` gets `values`.
void put(Bytes& bytes, std::size_t at, std::initializer_list<int> values) {
    for (int value : values) bytes.at(at++) = static_cast<std::uint8_t>(value);
}

void putText(Bytes& bytes, std::size_t at, const std::string& text) {
    for (char c : text) bytes.at(at++) = static_cast<std::uint8_t>(c);
}

TEST(SimQ47, DefaultUnitRecordIsTheFactoryImageByteForByte) {
    // 363 is 0x016B, which gives the size bytes below. The end mark at offset 362 is the last byte
    // of the image.
    Bytes expected(363, 0);
    put(expected, 0, {0x00, 0x00, 0x01, 0x6B});               // size 363
    putText(expected, 4, "VANTOREL");                         // name
    put(expected, 21, {0xFF, 0xFF, 0xFF, 0xFF});              // unit id
    put(expected, 25, {1, 0, 40, 0});                         // firmware 1.0.40.0
    put(expected, 31, {0x00, 0x00, 0xE1, 0x00});              // baud 57600
    put(expected, 35, {1, 1, 3});                             // flow, country US, AEC ref 3
    // 0x2580 is 9600.
    put(expected, 40, {0x00, 0x00, 0x25, 0x80});              // camera baud 9600
    put(expected, 47, {10, 1});                               // silence view, DHCP
    put(expected, 70, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // MAC
    // The two hex digits of each character change places: 'v', 0x76, is stored as 0x67.
    put(expected, 76, {0x67, 0x16, 0xE6, 0x47, 0xF6, 0x27, 0x56, 0xC6});  // "vantorel" swapped
    put(expected, 89, {0x77, 0xF6, 0x26, 0xE6, 0x96, 0xB6, 0x56, 0xC6});  // "wobnikel" swapped
    put(expected, 142, {1, 0xFF, 0xFF, 0x9D, 0x90});                      // daylight, zone -25200 s
    put(expected, 184, {25, 0x00, 23});  // model constant, Telnet port
    put(expected, 350, {0x00, 0x02});    // headset pinout
    put(expected, 354, {1, 1});          // frequency table, radio id
    put(expected, 359, {1});             // radio enable
    put(expected, 362, {5});             // end mark
    EXPECT_EQ(SimQ47::unitRecord(), expected);

    // The unit's own name and id go into the same image.
    Bytes named = expected;
    // Name and zeros together fill the 17 bytes from offset 4 to 20, right up to the unit id at
    // 21, so nothing of the default name is left over.
    put(named, 4, {'B', 'o', 'a', 'r', 'd', ' ', 'r', 'o', 'o', 'm', 0, 0, 0, 0, 0, 0, 0});
    put(named, 21, {0x00, 0xC0, 0xFF, 0xEE});
    EXPECT_EQ(SimQ47::unitRecord("Board room", 0x00C0FFEE), named);
    // A name keeps its terminating NUL: 16 characters at most.
    EXPECT_EQ(SimQ47::unitRecord("ABCDEFGHIJKLMNOPQRS", 0)[20], 0);
    // The sixteenth character, 'P', sits at 4 + 15 = 19; 'Q' and what follows are cut so that
    // offset 20 can stay NUL.
    EXPECT_EQ(SimQ47::unitRecord("ABCDEFGHIJKLMNOPQRS", 0)[19], 'P');
}

// Each block page: its size, the size field it starts with, and the fields a check
// refuses at zero.
TEST(SimQ47, BlockPagesCarryTheirDefaults) {
    struct Case {
        const char* name;
        Bytes page;
        std::size_t size;
        // Runs of expected values by offset. Bytes between the runs are left unchecked, so a new
        // default outside them needs an entry of its own here.
        std::vector<std::pair<std::size_t, std::vector<int>>> fields;
    };
    // The size field and the page length are separate expectations: a mic page says 0x88, which is
    // 136, but is 166 bytes long, while a line input page says 115 and is 115 long. The matrix is
    // listed in runs of five bytes, so the run at offset 55 has its 6 at 58.
    const Case cases[] = {
        {"mic 3",
         SimQ47::micPage(3),
         166,
         {{0, {0, 0, 0, 0x88}},
          {4, {'M', 'i', 'c', ' ', 'I', 'n', 'p', 'u', 't', ' ', '3', 0}},
          {106, {0, 1, 1, 3, 8, 1, 0, 1, 6, 0}},
          {116, {0, 0, 0, 15, 0x04, 0xB0, 0, 2, 0, 30, 0xFF, 0xFA}},
          {128, {0, 0, 0xDC, 0xD8, 0, 1, 0xF4, 0x48}},
          {136, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
          {156, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}}},
        {"line input 1",
         SimQ47::inputPage(1),
         115,
         {{0, {0, 0, 0, 115}},
          {4, {'L', 'i', 'n', 'e', ' ', 'I', 'n', 'p', 'u', 't', ' ', '1', 0}},
          {113, {3, 1}}}},
        {"line input 2", SimQ47::inputPage(2), 115, {{113, {1, 0}}}},
        {"output 1",
         SimQ47::outputPage(1),
         115,
         {{0, {0, 0, 0, 115}}, {4, {'O', 'u', 't', 'p', 'u', 't', ' ', '1', 0}}, {113, {3, 1}}}},
        {"output 3", SimQ47::outputPage(3), 115, {{113, {1, 1}}}},
        {"telephone receive",
         SimQ47::telcoRxPage(),
         124,
         {{0, {0, 0, 0, 124}},
          {4, {'T', 'e', 'l', 'c', 'o', ' ', 'R', 'X', 0}},
          {39, {0, 0, 3, 0, 100, 0}},
          {90, {0, 0, 0, 2, 1}},
          {114, {1, 1, 6, 1, 1, 1, 1, 1, 0, 0}}}},
        {"telephone transmit",
         SimQ47::telcoTxPage(),
         41,
         {{0, {0, 0, 0, 41}}, {4, {'T', 'e', 'l', 'c', 'o', ' ', 'T', 'X', 0}}, {40, {1}}}},
        {"USB input",
         SimQ47::usbInPage(),
         86,
         {{0, {0, 0, 0, 86}}, {4, {'U', 's', 'b', ' ', 'R', 'X', 0}}}},
        {"USB output",
         SimQ47::usbOutPage(),
         41,
         {{0, {0, 0, 0, 41}}, {4, {'U', 's', 'b', ' ', 'T', 'X', 0}}, {40, {1}}}},
        {"matrix",
         SimQ47::matrixPage(),
         65,
         {{0, {1, 1, 6, 1, 1}},
          {40, {1, 1, 6, 1, 1}},
          {45, {1, 1, 1, 1, 1}},
          {50, {1, 0, 1, 1, 1}},
          {55, {1, 1, 1, 6, 1}},
          {60, {1, 1, 1, 1, 6}}}},
        {"phone book", SimQ47::phoneBookPage(), 4, {{0, {0, 0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked first and fatally, since the reads below index the page without a range check.
        ASSERT_EQ(c.page.size(), c.size);
        for (const auto& [at, values] : c.fields) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(c.page[at + i], values[i]) << "offset " << at + i;
            }
        }
    }
}

SimFrame request(std::uint16_t command, std::uint8_t channel, std::uint8_t group,
                 std::uint16_t value) {
    SimFrame frame;
    frame.flags = SimFrame::kFlagRequest | SimFrame::kFlagAbsolute;
    frame.deviceType = sim::kModelQ47;
    frame.command = command;
    // Mic 3's page, for example, is channel 3, group 3, value 1, which packs to 0x03030001. The
    // casts widen the bytes before the shift, so a channel of 128 or more does not run into an
    // int's sign bit.
    frame.setWord(0, (std::uint32_t{channel} << 24) | (std::uint32_t{group} << 16) | value);
    return frame;
}

TEST(SimQ47, UnitNamesFollowTheUnitNameRule) {
    // Spaces go, digits and hyphens are dropped from the front, and a hyphen is dropped from the
    // end, while "Room-2" keeps both its hyphen and its last digit. At most 15 characters remain,
    // one fewer than the record's name field takes. When nothing is left, as with "12 34", the
    // default name stands in.
    const std::pair<const char*, const char*> cases[] = {
        {"Board room", "Boardroom"},
        {"Room-2", "Room-2"},
        {"2nd-room", "nd-room"},
        {"-x-", "x"},
        {"", "VANTOREL"},
        {"12 34", "VANTOREL"},
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO"},
        {"Sim Unit", "SimUnit"},
    };
    for (const auto& [label, name] : cases) EXPECT_EQ(SimQ47::unitName(label), name) << label;
}

TEST(SimQ47, ServesEveryPageAndKeepsAGainSetInIt) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ47;
    sim::SimUnit unit(config);
    SimQ47::load(unit);

    const auto reply = unit.handleFrame(request(kdp::cmd::PUTGET, 0, 9, 1));
    ASSERT_EQ(reply.replies.size(), 1u);
    const auto frame = SimFrame::decode(reply.replies[0].data(), reply.replies[0].size());
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isRequest());
    EXPECT_EQ(frame->word(0), 0x00090101u);  // channel 0, group 9, page 1 of 1
    ASSERT_GE(frame->body.size(), 4u + 363);
    EXPECT_EQ(Bytes(frame->body.begin() + 4, frame->body.begin() + 4 + 363),
              SimQ47::unitRecord("SimUnit", config.uid));

    // Mic 1's gain to 3.00 dB: echoed, and a later read carries it.
    SimFrame gain;
    gain.flags = SimFrame::kFlagAbsolute;
    gain.deviceType = sim::kModelQ47;
    gain.command = kdp::cmd::GAIN;
    // Channel 1, group 3, and 0x012C, which is 300 hundredths of a dB. With the absolute flag set
    // the value replaces the stored gain instead of being added to it.
    gain.setWord(0, 0x0103012C);
    const auto echo = unit.handleFrame(gain);
    ASSERT_EQ(echo.replies.size(), 1u);
    EXPECT_EQ(echo.replies[0], gain.encode());
    // The other links hear of it as a report of the same bytes.
    EXPECT_EQ(echo.report, gain.encode());
    std::vector<int> heard;
    // The first link plays the sender: its id is what keeps the report from coming back to it, so
    // only the second link is heard.
    const int first = unit.attachLink([&](const Bytes&) { heard.push_back(1); });
    unit.attachLink([&](const Bytes&) { heard.push_back(2); });
    unit.sendReportExcept(echo.report, first);
    EXPECT_EQ(heard, std::vector<int>{2});
    EXPECT_EQ(unit.block(1, 3)[37], 0x01);
    EXPECT_EQ(unit.block(1, 3)[38], 0x2C);
    // A relative step of -5.00 dB from there.
    gain.flags = 0;
    // 0xFE0C is -500 as a signed 16-bit value.
    gain.setWord(0, 0x0103FE0C);
    unit.handleFrame(gain);
    // 300 - 500 = -200, stored as 0xFF38, so the step was added to the gain kept from the previous
    // frame.
    EXPECT_EQ(unit.block(1, 3)[37], 0xFF);
    EXPECT_EQ(unit.block(1, 3)[38], 0x38);
}

TEST(SimQ47, DropsTheLinkOnceInTheMiddleOfTheFirstRead) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ47;
    sim::SimUnit unit(config);
    SimQ47::load(unit);
    unit.setFault(sim::SimFault::kDropInRead);
    // Two reads are answered and the third drops the link: mics 1 and 2 get their page, mic 3 gets
    // none, and mics 4 and 5 are served again.
    unit.setReadsBeforeDrop(2);
    std::vector<bool> dropped;
    for (int mic = 1; mic <= 5; ++mic) {
        const auto action =
            unit.handleFrame(request(kdp::cmd::PUTGET, static_cast<std::uint8_t>(mic), 3, 1));
        dropped.push_back(action.dropLink);
        // A read gets either replies or a dropped link, not both and not neither.
        EXPECT_EQ(action.replies.empty(), action.dropLink);
    }
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, false, false}));
    // Other frames never drop it.
    EXPECT_EQ(unit.fault(), sim::SimFault::kNone);
}

TEST(SimQ47, SendsLevelReportsForTheMetersAskedFor) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ47;
    sim::SimUnit unit(config);
    std::vector<Bytes> sent;
    std::vector<std::string> wire;
    unit.attachLink([&](const Bytes& bytes) { sent.push_back(bytes); });
    // The sink sees what goes out to links. The settings that this test passes straight to
    // handleFrame leave no line in it, so the count below is of reports alone.
    unit.setWireSink([&](const char* direction, const std::uint8_t* data, std::size_t size) {
        wire.push_back(sim::SimWireLog::line(direction, data, size));
    });
    // The test calls tick() itself, so rounds are counted and nothing depends on the clock.
    sim::SimMeters meters(unit);
    // Without a meter asked for, a round sends nothing, even with a link attached.
    EXPECT_EQ(meters.tick(), 0u);

    // LVLREPORT: mic 2 post-gain meter (type 2) on, then line input 1 input meter on.
    auto on = [&](std::uint8_t channel, std::uint8_t group, std::uint16_t type,
                  std::uint32_t flag) {
        SimFrame frame = request(kdp::cmd::LVLREPORT, channel, group, type);
        frame.flags = SimFrame::kFlagAbsolute;
        frame.setWord(1, flag);
        unit.handleFrame(frame);
    };
    on(2, 3, 2, 1);
    on(1, 7, 1, 1);
    // Asking again for a meter that is already on must not add a second report: the next round
    // still sends two.
    on(1, 7, 1, 1);
    EXPECT_EQ(meters.tick(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    const auto report = SimFrame::decode(sent[0].data(), sent[0].size());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->command, kdp::cmd::LVL);
    EXPECT_FALSE(report->isRequest());
    // The report names its meter as the request did: channel 2, group 3, type 2.
    EXPECT_EQ(report->word(0), 0x02030002u);
    // The second round, channel 2: -40 dB plus 3 steps.
    EXPECT_EQ(static_cast<std::int32_t>(report->word(1)), -3700);
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0], sim::SimWireLog::line("sent", sent[0].data(), sent[0].size()));

    // A flag of 0 turns off just this one meter; line input 1 goes on reporting.
    on(2, 3, 2, 0);
    sent.clear();
    EXPECT_EQ(meters.tick(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SimFrame::decode(sent[0].data(), sent[0].size())->word(0), 0x01070001u);
}

TEST(SimQ47, WireLogLinesAreDirectionAndHex) {
    const std::uint8_t bytes[] = {0x40, 0x00, 0xAB, 0x0F};
    EXPECT_EQ(sim::SimWireLog::line("recv", bytes, sizeof bytes), "recv 4000ab0f");
    // With no bytes the line is still the direction and its space.
    EXPECT_EQ(sim::SimWireLog::line("sent", bytes, 0), "sent ");
}

}  // namespace
