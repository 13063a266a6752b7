#pragma once

#include <cstdint>
#include <string>

// The numberings blocks translate between: a unit's object type (2 Q47, 13 Q45,
// 21 Nimbra) and its protocol device type (19, 20, 21), and group codes and their
// letters as the unit's texts show them.
namespace blocks {

inline constexpr int kUnitQ47 = 2;
inline constexpr int kUnitQ45 = 13;
inline constexpr int kUnitNimbra = 21;
inline constexpr std::uint8_t kDeviceQ47 = 19;
inline constexpr std::uint8_t kDeviceQ45 = 20;
inline constexpr std::uint8_t kDeviceNimbra = 21;

// Group codes the blocks use.
inline constexpr std::uint32_t kGroupInputs = 1;
inline constexpr std::uint32_t kGroupOutputs = 2;
inline constexpr std::uint32_t kGroupMics = 3;
inline constexpr std::uint32_t kGroupProcessing = 5;
inline constexpr std::uint32_t kGroupLineInputs = 7;
inline constexpr std::uint32_t kGroupMatrix = 11;
inline constexpr std::uint32_t kGroupAll = 255;

// 19, 20 or 21 for a unit's object type; 0 for anything else.
std::uint8_t DeviceTypeOfUnit(int objectType);
// True for the object types of the three unit models.
bool IsUnitType(int objectType);
// The group's letter ("M" for 3, "X" for 11); "?" for codes without one.
std::string GroupLetter(std::uint32_t group);
// "Channel:%d Group:%s " as a block names itself in a refused record's report; the
// channel part is left out for channel 0.
std::string ChannelGroupText(int channel, std::uint32_t group);

}  // namespace blocks
