#include <gtest/gtest.h>

#include <string>

#include "sim/unit/SimNimbra.h"
#include "sim/unit/SimUnit.h"

namespace {

using sim::Bytes;
using sim::SimNimbra;

void put(Bytes& bytes, std::size_t at, std::initializer_list<int> values) {
    for (int value : values) bytes.at(at++) = static_cast<std::uint8_t>(value);
}

TEST(SimNimbra, UnitRecordIsTheFactoryImageByteForByte) {
    Bytes expected(252, 0);
    put(expected, 0, {0, 0, 0, 0xFC});            // size 252
    put(expected, 4, {'R', 'O', 'O', 'M'});       // name
    put(expected, 21, {0x12, 0x34, 0x56, 0x78});  // unit id
    put(expected, 25, {1, 0, 40, 0});             // firmware 1.0.40.0
    put(expected, 31, {0x00, 0x00, 0xE1, 0x00});  // baud 57600
    put(expected, 35, {1, 1, 2, 1});              // flow, country, AEC ref 2, daylight
    put(expected, 39, {0xFF, 0xFF, 0x9D, 0x90});  // time zone -25200
    put(expected, 80, {25});
    put(expected, 239, {1, 0, 0, 1});  // a pod on position 1, USB box
    put(expected, 244, {1, 1});        // frequency table, radio id
    put(expected, 248, {1, 1, 0, 5});  // control target USB, radio on, end
    EXPECT_EQ(SimNimbra::unitRecord("ROOM", 0x12345678), expected);
}

TEST(SimNimbra, UsbInputAndMatrixPages) {
    const Bytes usb = SimNimbra::usbInPage();
    ASSERT_EQ(usb.size(), 93u);
    EXPECT_EQ(usb[3], 93);
    EXPECT_EQ(usb[37], 0xFE);  // -5.00 dB
    EXPECT_EQ(usb[38], 0x0C);
    const Bytes map = SimNimbra::matrixPage();
    ASSERT_EQ(map.size(), 65u);
    EXPECT_EQ(map[45], 0);
    EXPECT_EQ(map[2], 6);
}

}  // namespace
