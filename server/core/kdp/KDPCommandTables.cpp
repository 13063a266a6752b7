/*
 * Expands the rows of KDPCommandTables.def into constant tables by including it under a different
 * macro each time, and answers questions about a command id from them. Per-id facts such as the
 * word count and name are read straight from an array indexed by id. Command and argument
 * descriptors go through pointer arrays, chosen by device type, which are filled once on first use
 * and then only read. The pointers and spans handed out refer to static storage, so callers own
 * nothing.
 */
#include "server/core/kdp/KDPCommandTables.h"

#include <cstddef>

namespace kdp {
namespace {

// A row's position is its id: the macro drops the id argument, so rows must stand in id order and
// unused ids still need a row to hold their place.
constexpr KDPCommandId kPerId[] = {
#define KDP_COMMAND_ID(id, name, words, addressed, argumentCount, fixedGroupFlag, fixedGroup) \
    {words, #name, addressed, argumentCount, fixedGroupFlag, fixedGroup, 0},
#define KDP_UNUSED_ID(id) {-1, "UNDEFINED", 0, 0, 0, 0, 0},
#include "server/core/kdp/KDPCommandTables.def"
};
static_assert(std::size(kPerId) == kKdpCommandLimit, "one per-id row for every id 0..219");

// The closing empty row doubles as the "no command" placeholder, so loops over real commands stop
// one short of the end.
constexpr KDPCommand kCommands[] = {
#define KDP_COMMAND(id, name, words, argumentCount, addressing, fixedGroup, description) \
    {id, name, words, argumentCount, addressing, fixedGroup, description},
#include "server/core/kdp/KDPCommandTables.def"
    {0, "", 0, 0, 0, 0, ""},
};

// One command's rows must be adjacent, in argument order. Ids 5, 5, 9, 5 would form three blocks,
// and the last would replace argument 0 of command 5 in the lookup.
constexpr KDPArgument kArgumentRows[] = {
#define KDP_ARGUMENT(id, name, kind, minimum, maximum, width, defaultText, flag, allowed, help) \
    {id,      name, static_cast<ArgKind>(kind), 0, minimum, maximum, width, defaultText, flag,  \
     allowed, help},
#include "server/core/kdp/KDPCommandTables.def"
};

constexpr KDPArgument kNoArgument{0, "", ArgKind::Signed, 0, 0.0, 0.0, 0, "", 0, "", ""};

// Counts runs of equal ids: 5, 5, 9 gives 2. The result sizes the block array, so the boundary
// test must stay the same as in buildArgumentBlocks.
constexpr std::size_t countArgumentBlocks() {
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < std::size(kArgumentRows); ++i) {
        if (i == 0 || kArgumentRows[i].commandId != kArgumentRows[i - 1].commandId) ++blocks;
    }
    return blocks;
}

// The argument table proper: one block of 8 descriptors per command with arguments,
// unused places all zero, then a terminating block.
constexpr auto buildArgumentBlocks() {
    KDPArgument zero{0, "", ArgKind::Reserved, 0, 0.0, 0.0, 0, "", 0, "", ""};
    KDPArgumentBlock empty{};
    empty.fill(zero);
    std::array<KDPArgumentBlock, countArgumentBlocks() + 1> blocks{};
    blocks.fill(empty);
    std::size_t block = 0;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < std::size(kArgumentRows); ++i) {
        if (i > 0 && kArgumentRows[i].commandId != kArgumentRows[i - 1].commandId) {
            ++block;
            slot = 0;
        }
        // This runs during constant evaluation, so a ninth argument row for a command stops the
        // build.
        if (slot >= kKdpArgumentSlots) throw "more than 8 arguments for one command";
        blocks[block][slot++] = kArgumentRows[i];
    }
    return blocks;
}

constexpr auto kArgumentBlocks = buildArgumentBlocks();

// Ids must rise strictly, which also rules out duplicates. The closing row is left out because its
// id 0 would break the order.
constexpr bool commandsInIdOrder() {
    for (std::size_t i = 1; i + 1 < std::size(kCommands); ++i) {
        if (kCommands[i].id <= kCommands[i - 1].id) return false;
    }
    return true;
}
static_assert(commandsInIdOrder(), "the command table is kept in id order");

// The lookup arrays: device types 19 and 21 share one, 20 has one, every other type
// uses the third. All are filled from the same tables.
struct Lookup {
    std::array<const KDPCommand*, kKdpCommandLimit> commands;
    std::array<std::array<const KDPArgument*, kKdpArgumentSlots>, kKdpCommandLimit> arguments;
};

struct Lookups {
    std::array<Lookup, 3> byType;

    // Every entry first points at a placeholder, so lookups within range never yield null. Ids
    // from the tables index the arrays directly and must be below kKdpCommandLimit.
    Lookups() {
        for (Lookup& lookup : byType) {
            lookup.commands.fill(&kCommands[std::size(kCommands) - 1]);
            for (auto& slots : lookup.arguments) slots.fill(&kNoArgument);
            for (std::size_t i = 0; i + 1 < std::size(kCommands); ++i) {
                lookup.commands[kCommands[i].id] = &kCommands[i];
            }
            // Stops before the terminating block, whose zero ids would all match and replace the
            // placeholders of id 0.
            for (std::size_t b = 0; b + 1 < kArgumentBlocks.size(); ++b) {
                const KDPArgumentBlock& block = kArgumentBlocks[b];
                std::uint16_t id = block[0].commandId;
                for (int slot = 0; slot < kKdpArgumentSlots; ++slot) {
                    // Unused places carry id 0 and fail this test, so a command with two arguments
                    // keeps kNoArgument in positions 2 to 7.
                    if (block[slot].commandId == id) lookup.arguments[id][slot] = &block[slot];
                }
            }
        }
    }
};

const Lookups& lookups() {
    // Built on the first call, with initialization that the language makes thread-safe.
    static const Lookups instance;
    return instance;
}

const Lookup& lookupFor(std::uint8_t deviceType) {
    switch (deviceType) {
        case 19:
        case 21:
            return lookups().byType[0];
        case 20:
            return lookups().byType[1];
        default:
            return lookups().byType[2];
    }
}

}  // namespace

std::span<const KDPCommandId> KDPCommandTables::perIdTable() {
    return kPerId;
}
std::span<const KDPCommand> KDPCommandTables::commandTable() {
    return kCommands;
}
std::span<const KDPArgumentBlock> KDPCommandTables::argumentTable() {
    return kArgumentBlocks;
}

void KDPCommandTables::buildLookup() {
    (void)lookups();
}

// Null means only that the id is out of range; an id without a row yields the noCommand() entry.
const KDPCommand* KDPCommandTables::findCommand(std::uint16_t id, std::uint8_t deviceType) {
    if (id >= kKdpCommandLimit) return nullptr;
    return lookupFor(deviceType).commands[id];
}

const KDPArgument* KDPCommandTables::findArgument(std::uint16_t id, int position,
                                                  std::uint8_t deviceType) {
    if (id >= kKdpCommandLimit || position < 0 || position >= kKdpArgumentSlots) return nullptr;
    return lookupFor(deviceType).arguments[id][static_cast<std::size_t>(position)];
}

// Out of range gives 0 rather than -1, the value isDataCommand tests for.
std::int32_t KDPCommandTables::words(std::uint16_t id) {
    return id < kKdpCommandLimit ? kPerId[id].words : 0;
}

const char* KDPCommandTables::name(std::uint16_t id) {
    return id > 0 && id < kKdpCommandLimit ? kPerId[id].name : "[NONE]";
}

bool KDPCommandTables::isAddressed(std::uint16_t id) {
    return id < kKdpCommandLimit && kPerId[id].addressed != 0;
}

bool KDPCommandTables::hasFixedGroup(std::uint16_t id) {
    return id < kKdpCommandLimit && kPerId[id].fixedGroupFlag != 0;
}

// 0 is also the out-of-range answer, so hasFixedGroup tells whether the value applies.
std::uint8_t KDPCommandTables::fixedGroup(std::uint16_t id) {
    return id < kKdpCommandLimit ? kPerId[id].fixedGroup : 0;
}

bool KDPCommandTables::isDataCommand(std::uint16_t id) {
    return id < kKdpCommandLimit && kPerId[id].words == -1;
}

// The same object findCommand returns for an id without a row, so the two can be compared by
// address.
const KDPCommand& KDPCommandTables::noCommand() {
    return kCommands[std::size(kCommands) - 1];
}
const KDPArgument& KDPCommandTables::noArgument() {
    return kNoArgument;
}

}  // namespace kdp
