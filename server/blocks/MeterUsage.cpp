/*
 * Keeps a flag per offered meter, found by a linear search on its type, and a user count that the
 * flags do not affect.
 */
#include "server/blocks/MeterUsage.h"

namespace blocks {

MeterUsage::MeterUsage(std::initializer_list<int> offered) {
    for (int type : offered) meters_.push_back({type, 0});
}

bool MeterUsage::Offers(int type) const {
    for (const Meter& meter : meters_)
        if (meter.type == type) return true;
    return false;
}

std::uint8_t MeterUsage::Flag(int type) const {
    for (const Meter& meter : meters_)
        if (meter.type == type) return meter.flag;
    return 0;
}

bool MeterUsage::SetFlag(int type, std::uint8_t value) {
    for (Meter& meter : meters_) {
        if (meter.type == type) {
            meter.flag = value;
            return true;
        }
    }
    return false;
}

void MeterUsage::ClearFlags() {
    for (Meter& meter : meters_) meter.flag = 0;
}

bool MeterUsage::Up() {
    // Only the step from 0 to 1 returns true; a second user makes the count 2 and gets false.
    return ++count_ == 1;
}

bool MeterUsage::Down() {
    // A call without a matching Up leaves 0 and returns false, so the last user's leaving is not
    // reported twice.
    if (count_ <= 0) {
        count_ = 0;
        return false;
    }
    return --count_ == 0;
}

}  // namespace blocks
