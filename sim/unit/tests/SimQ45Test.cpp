/*
 * Holds the memory pages of the simulated model against images written out by hand. The first
 * three tests call the page builders directly and compare a whole record, chosen fields or matrix
 * cells. The last one loads the pages into a unit and reads them back, both as stored blocks and
 * as a PUTGET reply frame. An expected image starts as zeros, so a byte that nothing writes is
 * expected to be 0, and numbers of several bytes stand high byte first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimUnit.h"

namespace {

using sim::Bytes;
using sim::SimFrame;
using sim::SimQ45;

// The index goes through at(), so an offset past the end throws and fails the test instead of
// writing outside the image. Values are ints and lose all but their low byte.
void put(Bytes& bytes, std::size_t at, std::initializer_list<int> values) {
    for (int value : values) bytes.at(at++) = static_cast<std::uint8_t>(value);
}

void putText(Bytes& bytes, std::size_t at, const std::string& text) {
    for (char c : text) bytes.at(at++) = static_cast<std::uint8_t>(c);
}

TEST(SimQ45, DefaultUnitRecordIsTheFactoryImageByteForByte) {
    Bytes expected(382, 0);
    put(expected, 0, {0x00, 0x00, 0x01, 0x7E});               // size 382
    putText(expected, 4, "VANTOREL");                         // name
    put(expected, 21, {0xFF, 0xFF, 0xFF, 0xFF});              // unit id
    put(expected, 25, {1, 0, 38, 0});                         // firmware 1.0.38.0
    put(expected, 31, {0x00, 0x00, 0xE1, 0x00});              // baud 57600
    put(expected, 35, {1, 1, 8, 2, 1});                       // flow, US, AEC ref 8 of 2, DHCP
    put(expected, 61, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // MAC
    // Each character has its two hex digits exchanged: 'v' is 0x76 and is stored as 0x67, 'a' is
    // 0x61 and is stored as 0x16.
    put(expected, 67, {0x67, 0x16, 0xE6, 0x47, 0xF6, 0x27, 0x56, 0xC6});  // "vantorel" swapped
    put(expected, 80, {0x77, 0xF6, 0x26, 0xE6, 0x96, 0xB6, 0x56, 0xC6});  // "wobnikel" swapped
    // The zone is a signed 32-bit number of seconds: 0xFFFF9D90 is -25200, minus seven hours.
    put(expected, 133, {1, 0xFF, 0xFF, 0x9D, 0x90});                      // daylight, zone -25200 s
    put(expected, 175, {25, 0x00, 23});  // revision byte, Telnet port
    // Pinout 2, gains 0, frequency table 1, radio id 1, byte 368 1, max mics 4, volume
    // output 8, second AEC reference output 8, radio enable, end mark 5.
    put(expected, 362, {0, 2, 0, 0, 1, 1, 1, 0, 0, 4, 8, 2, 8, 2, 0, 0, 1, 0, 0, 5});
    EXPECT_EQ(SimQ45::unitRecord(), expected);

    Bytes named = expected;
    // The zeros clear the rest of the longer default name: "Room-2" fills offsets 4 to 9, and 10
    // and 11 would otherwise still hold "EL".
    put(named, 4, {'R', 'o', 'o', 'm', '-', '2', 0, 0, 0});
    put(named, 21, {0x00, 0xC0, 0xFF, 0xEE});
    put(named, 360, {1});
    EXPECT_EQ(SimQ45::unitRecord("Room-2", 0x00C0FFEE, true), named);
}

TEST(SimQ45, BlockPagesCarryTheirDefaults) {
    struct Case {
        const char* name;
        Bytes page;
        std::size_t size;
        // An offset with the values expected from there on; page bytes outside these runs are not
        // compared.
        std::vector<std::pair<std::size_t, std::vector<int>>> fields;
    };
    // The size field at offset 0 need not match the page's length: processing B says 50 in a page
    // of 90 bytes, the preset page 55 in one of 56. The table therefore holds both numbers.
    const Case cases[] = {
        {"M4X",
         SimQ45::m4xRecord(),
         71,
         {{0, {0, 0, 0, 71, 0, 0, 0, 0, 1, 0, 12, 0, 0, 0}}, {62, {'M', '4', 'X', ' ', '1'}}}},
        {"processing B",
         SimQ45::procPage(2),
         90,
         {{0, {0, 0, 0, 50}},
          {4, {'P', 'r', 'o', 'c', 'e', 's', 's', 'i', 'n', 'g', ' ', 'B', 0}},
          {37, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0x03, 0xE8, 0x01, 0xF4}},
          {59, {1}},
          {89, {1}}}},
        {"virtual reference 2",
         SimQ45::virtualRefPage(2),
         38,
         {{0, {0, 0, 0, 38}},
          {4, {'V', 'i', 'r', 't', 'u', 'a', 'l', ' ', 'R', 'e', 'f', ' ', '2', 0}},
          {37, {0}}}},
        {"headset in",
         SimQ45::headsetInPage(),
         43,
         {{0, {0, 0, 0, 43}},
          {4, {'H', 'e', 'a', 'd', 's', 'e', 't', ' ', 'R', 'X', 0}},
          {37, {0, 0, 0, 1, 1, 1}}}},
        {"headset out",
         SimQ45::headsetOutPage(),
         41,
         {{0, {0, 0, 0, 41}},
          {4, {'H', 'e', 'a', 'd', 's', 'e', 't', ' ', 'T', 'X', 0}},
          {37, {0, 0, 0, 1}}}},
        {"preset", SimQ45::presetPage(), 56, {{0, {0, 0, 0, 55}}, {21, {0, 0}}, {55, {0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length must hold before the bytes are read, because page[at + i] is not range
        // checked. A failure here ends the whole test, so later cases do not run.
        ASSERT_EQ(c.page.size(), c.size);
        for (const auto& [at, values] : c.fields) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(c.page[at + i], values[i]) << "offset " << at + i;
            }
        }
    }
}

TEST(SimQ45, MatrixHoldsTheDefaultCrosspoints) {
    const Bytes table = SimQ45::matrixPage();
    ASSERT_EQ(table.size(), 24u * 16u * 3u);
    auto status = [&](int row, int column) {
        // A cell is three bytes with the status first, row after row: row 18, column 8 starts at
        // (18 * 16 + 8) * 3 = 888.
        return table[static_cast<std::size_t>((row * 16 + column) * 3)];
    };
    const std::vector<std::vector<int>> rows = {
        // row, then the status of columns 0-15
        {0, 4, 0, 0, 0, 0, 0, 4, 0, 4, 4, 4, 0, 0, 0, 0, 0},
        {15, 0, 4, 0, 0, 0, 0, 4, 0, 4, 4, 4, 0, 0, 0, 0, 0},
        {17, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0},
        {18, 1, 1, 0, 0, 0, 0, 0, 1, 6, 1, 1, 0, 0, 0, 0, 0},
        {20, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 6, 0, 0, 0, 0, 0},
        {23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0},
    };
    for (const auto& row : rows) {
        for (int column = 0; column < 16; ++column)
            EXPECT_EQ(status(row[0], column), row[static_cast<std::size_t>(column + 1)])
                << "row " << row[0] << " column " << column;
    }
    // Every level is 0.
    for (std::size_t cell = 0; cell < 24 * 16; ++cell) {
        EXPECT_EQ(table[cell * 3 + 1], 0);
        EXPECT_EQ(table[cell * 3 + 2], 0);
    }
}

TEST(SimQ45, ServesTheM4XAndItsMicsOnlyWhenItHasOne) {
    for (const bool m4x : {false, true}) {
        SCOPED_TRACE(m4x);
        sim::SimUnitConfig config;
        config.model = sim::kModelQ45;
        sim::SimUnit unit(config);
        SimQ45::load(unit, m4x);
        EXPECT_EQ(unit.block(0, 9)[360], m4x ? 1 : 0);
        // A block that was not loaded reads as empty, which is how the absence of the M4X and of
        // mic 16 shows.
        EXPECT_EQ(unit.block(2, 9).size(), m4x ? 71u : 0u);
        EXPECT_EQ(unit.block(16, 3).size(), m4x ? sim::SimQ47::micPage(16).size() : 0u);
        EXPECT_EQ(unit.block(8, 3), sim::SimQ47::micPage(8));
        EXPECT_EQ(unit.block(3, 5), SimQ45::procPage(3));
        EXPECT_EQ(unit.block(1, 27), SimQ45::headsetInPage());
        EXPECT_EQ(unit.block(4, 25), SimQ45::presetPage());

        // The record arrives in pages of 384 bytes: one for the unit record.
        SimFrame read;
        read.flags = SimFrame::kFlagRequest | SimFrame::kFlagAbsolute;
        read.deviceType = sim::kModelQ45;
        read.command = kdp::cmd::PUTGET;
        // Channel 0 in the high byte, then group 9, then item 1 in the low byte.
        read.setWord(0, 0x00090001u);
        const auto reply = unit.handleFrame(read);
        ASSERT_EQ(reply.replies.size(), 1u);
        const auto frame = SimFrame::decode(reply.replies[0].data(), reply.replies[0].size());
        ASSERT_TRUE(frame);
        // The first four body bytes repeat the address word. The page may run past the record's
        // 382 bytes, so only a lower bound is asked for.
        ASSERT_GE(frame->body.size(), 4u + 382);
        EXPECT_EQ(Bytes(frame->body.begin() + 4, frame->body.begin() + 4 + 382),
                  SimQ45::unitRecord("SimUnit", config.uid, m4x));
    }
}

}  // namespace
