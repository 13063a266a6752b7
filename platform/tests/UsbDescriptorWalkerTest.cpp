/*
 * Runs the descriptor walker over byte arrays, whole and damaged, and compares the steps it yields
 * with a table. Each case gives the bytes, the offset to start from, the descriptors expected and
 * whether the walk should end on bytes that form no whole descriptor. The loop also checks that
 * each result lies inside the input and that the walk comes to an end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/udev/UsbDescriptorWalker.h"

namespace platform::udev {
namespace {

// What a walk yields: each descriptor's offset, type and length, and whether it
// ended on bytes that were not a whole descriptor.
struct Step {
    // Counted from the start of the bytes, not from where the walk began: a walk started at 9
    // reports 9 first.
    std::size_t offset;
    std::uint8_t type;
    std::size_t length;
    bool operator==(const Step&) const = default;
};

struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t start;
    std::vector<Step> steps;
    bool brokenOff;
};

// A configuration header (9 bytes), an interface (9) and an endpoint (7).
const std::vector<std::uint8_t> kConfig = {
    9, 2, 25, 0, 1, 1, 0, 0x80, 50,  // configuration
    9, 4, 0, 0, 1, 3, 0, 0, 0,       // interface 0, HID
    7, 5, 0x81, 3, 64, 0, 1,         // interrupt IN endpoint
};

// Takes the bytes by value, so kConfig itself stays unchanged for the other cases.
std::vector<std::uint8_t> with(std::vector<std::uint8_t> bytes,
                               std::initializer_list<std::uint8_t> tail) {
    bytes.insert(bytes.end(), tail);
    return bytes;
}

TEST(UsbDescriptorWalker, StopsAtTheFirstDescriptorThatCannotBe) {
    // Each offset is the sum of the lengths before it: 0, 9, 9 + 9 = 18. The last descriptor ends
    // at 25, where the tails are added.
    const std::vector<Step> whole = {{0, 2, 9}, {9, 4, 9}, {18, 5, 7}};
    // The flag is true when bytes are left that form no descriptor, and false when the walk ends
    // exactly at the end or starts beyond it. In the last case the byte at offset 2 is 25, but
    // just 23 bytes remain from there.
    const Case cases[] = {
        {"nothing", {}, 0, {}, false},
        {"a whole configuration", kConfig, 0, whole, false},
        {"a device descriptor cut short", {18, 1, 0, 2}, 0, {}, true},
        {"a start past the end", kConfig, 40, {}, false},
        {"one byte, no type", {9}, 0, {}, true},
        {"length 0 does not loop", with(kConfig, {0, 4, 9, 4}), 0, whole, true},
        {"length 1 does not step into the next byte", with(kConfig, {1, 4, 9, 4}), 0, whole,
         true},
        {"length past the end", with(kConfig, {9, 4, 1, 0}), 0, whole, true},
        {"length 255 on the last two bytes", with(kConfig, {255, 5}), 0, whole, true},
        {"a header cut short after a whole one", with(kConfig, {7}), 0, whole, true},
        {"a length of exactly the rest", with(kConfig, {3, 0x24, 1}), 0,
         {{0, 2, 9}, {9, 4, 9}, {18, 5, 7}, {25, 0x24, 3}}, false},
        {"from an offset", kConfig, 9, {{9, 4, 9}, {18, 5, 7}}, false},
        {"an offset inside a descriptor whose length runs past", kConfig, 2, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbDescriptorWalker walk(c.bytes, c.start);
        std::vector<Step> seen;
        while (const auto d = walk.next()) {
            ASSERT_LE(d->offset + d->bytes.size(), c.bytes.size());
            // The result must point into the caller's bytes, not into a copy.
            EXPECT_EQ(d->bytes.data(), c.bytes.data() + d->offset);
            EXPECT_EQ(d->bytes[0], d->bytes.size());
            seen.push_back({d->offset, d->type, d->bytes.size()});
            // Even one byte per step allows no more steps than there are bytes, so a walk stuck in
            // place fails here instead of looping for good.
            ASSERT_LE(seen.size(), c.bytes.size());  // a walk that does not move on
        }
        EXPECT_EQ(seen, c.steps);
        EXPECT_EQ(walk.brokenOff(), c.brokenOff);
        EXPECT_FALSE(walk.next());  // ended stays ended
    }
}

}  // namespace
}  // namespace platform::udev
