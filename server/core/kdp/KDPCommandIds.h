#pragma once

#include <cstdint>

// One name per unit command, taken from the per-id table in KDPCommandTables.def: write
// kdp::cmd::PUTGET, never 18. The names are the table's own, so a row, a packet and a log
// line all spell a command the same way. Where the text form's command table spells an id
// differently, the per-id name is the one used here: 117 is FILSEL (FILTSEL in the text
// form). Ids without a command (0 and the unused range) have no name.

namespace kdp::cmd {

#define KDP_COMMAND_ID(id, name, words, addressed, argumentCount, fixedGroupFlag, fixedGroup) \
    inline constexpr std::uint16_t name = id;
#include "server/core/kdp/KDPCommandTables.def"

}  // namespace kdp::cmd
