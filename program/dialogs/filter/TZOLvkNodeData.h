#pragma once

#include <cstdint>

namespace filter {

// What a node change concerns, as the control tells its host forms: a set of node
// fields, kept as a mask. The empty set means everything.
using TZOLvkNodeData = std::uint8_t;

constexpr TZOLvkNodeData xndType = 1;
constexpr TZOLvkNodeData xndFrequency = 2;
constexpr TZOLvkNodeData xndGain = 4;
constexpr TZOLvkNodeData xndSlope = 8;
constexpr TZOLvkNodeData xndBandWidth = 16;
constexpr TZOLvkNodeData xndBypass = 32;
constexpr TZOLvkNodeData xndHighLow = 64;

}  // namespace filter
