/*
 * Pins the static KDP tables to literal values and to one another. The per-id table is indexed by
 * the id itself, while the command table and the argument blocks are lists closed by an empty last
 * row and are reached through lookups by id and device type. Loops over the lists therefore stop
 * one entry early. The two tables differ in a fixed set of ids, and the tests compare the whole
 * set of differences. The last test ties the constants used in code to the same rows.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/core/kdp/KDPCommandTables.h"

using namespace kdp;

namespace {

const KDPCommandId& row(int id) {
    return KDPCommandTables::perIdTable()[static_cast<std::size_t>(id)];
}

// Adds up the widths of the command's arguments. The entry is used without a null check, so the id
// must not be one that findCommand answers with null, as it does for 220.
int argumentBytes(std::uint16_t id, std::uint8_t deviceType = 19) {
    int bytes = 0;
    const KDPCommand* entry = KDPCommandTables::findCommand(id, deviceType);
    for (int i = 0; i < entry->argumentCount; ++i) {
        bytes += KDPCommandTables::findArgument(id, i, deviceType)->width;
    }
    return bytes;
}

}  // namespace

TEST(KDPCommandTables, TablesHaveTheirShapeAndTerminators) {
    EXPECT_EQ(KDPCommandTables::perIdTable().size(), 220u);
    auto commands = KDPCommandTables::commandTable();
    ASSERT_EQ(commands.size(), 156u);
    EXPECT_EQ(commands.back().id, 0);
    EXPECT_STREQ(commands.back().name, "");
    auto blocks = KDPCommandTables::argumentTable();
    ASSERT_EQ(blocks.size(), 151u);
    EXPECT_EQ(blocks.back()[0].commandId, 0);

    // Ids 1..149 and 153..158, each command with arguments has exactly one block.
    std::set<int> ids;
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) ids.insert(commands[i].id);
    // 155 rows giving 155 different ids means that no id occurs twice. From 1 to 158 there is room
    // for 158 ids, and the three missing ones make up the difference, so there can be no other
    // gap.
    EXPECT_EQ(ids.size(), 155u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 158);
    for (int missing : {150, 151, 152}) EXPECT_EQ(ids.count(missing), 0u) << missing;
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        const KDPCommand* entry = KDPCommandTables::findCommand(blocks[b][0].commandId, 19);
        int used = 0;
        // An unused slot of a block has command id 0, so counting the others gives the arguments
        // in use. The comparison itself yields the 0 or 1 that is added.
        for (const KDPArgument& argument : blocks[b]) used += argument.commandId != 0;
        EXPECT_EQ(used, entry->argumentCount) << entry->name;
    }
}

TEST(KDPCommandTables, LookupsPerDeviceType) {
    KDPCommandTables::buildLookup();
    for (std::uint8_t type : {19, 20, 21, 255, 254, 7}) {
        const KDPCommand* entry = KDPCommandTables::findCommand(158, type);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, "ZSPEEDDIAL");
        EXPECT_STREQ(KDPCommandTables::findArgument(158, 1, type)->name, "Number ID");
        // An id within the table that has no command, such as 150, yields the shared noCommand
        // entry, and a position behind the command's last argument yields noArgument. Both are
        // recognised by address.
        EXPECT_EQ(KDPCommandTables::findCommand(150, type), &KDPCommandTables::noCommand());
        EXPECT_EQ(KDPCommandTables::findArgument(158, 2, type), &KDPCommandTables::noArgument());
    }
    // Null is the answer for an index out of range: id 220 is one past the 220 rows, and position
    // 8 is one past the eight arguments of command 143. A caller has to expect both kinds of miss.
    EXPECT_EQ(KDPCommandTables::findCommand(220, 19), nullptr);
    EXPECT_EQ(KDPCommandTables::findArgument(220, 0, 19), nullptr);
    EXPECT_EQ(KDPCommandTables::findArgument(5, 8, 19), nullptr);
    const KDPArgument& none = KDPCommandTables::noArgument();
    EXPECT_EQ(none.kind, ArgKind::Signed);
    EXPECT_EQ(none.width, 0);
    EXPECT_STREQ(none.name, "");
}

TEST(KDPCommandTables, PerIdQueries) {
    EXPECT_STREQ(KDPCommandTables::name(0), "[NONE]");
    EXPECT_STREQ(KDPCommandTables::name(220), "[NONE]");
    EXPECT_STREQ(KDPCommandTables::name(175), "UNDEFINED");
    EXPECT_STREQ(KDPCommandTables::name(117), "FILSEL");
    EXPECT_STREQ(KDPCommandTables::findCommand(117, 19)->name, "FILTSEL");
    EXPECT_STREQ(KDPCommandTables::name(219), "RESETUSB");

    EXPECT_TRUE(KDPCommandTables::isDataCommand(0));
    for (int id = 170; id <= 199; ++id) EXPECT_TRUE(KDPCommandTables::isDataCommand(id)) << id;
    for (int id : {18, 19, 147}) EXPECT_TRUE(KDPCommandTables::isDataCommand(id)) << id;
    EXPECT_FALSE(KDPCommandTables::isDataCommand(219));
    EXPECT_FALSE(KDPCommandTables::isDataCommand(220));

    EXPECT_EQ(KDPCommandTables::words(8), 9);
    EXPECT_EQ(KDPCommandTables::words(79), 16);
    EXPECT_TRUE(KDPCommandTables::isAddressed(168));
    EXPECT_TRUE(KDPCommandTables::hasFixedGroup(168));
    EXPECT_EQ(KDPCommandTables::fixedGroup(168), 3);
    // Group 0 can itself be a fixed group, as for 160, so a returned 0 does not mean that there is
    // none; only hasFixedGroup tells.
    EXPECT_TRUE(KDPCommandTables::hasFixedGroup(160));
    EXPECT_EQ(KDPCommandTables::fixedGroup(160), 0);
    EXPECT_FALSE(KDPCommandTables::hasFixedGroup(119));
}

// The command table and the per-id table agree except in the rows the tables document.
TEST(KDPCommandTables, CommandTableAgreesWithPerIdTableExceptDocumentedRows) {
    // Whole sets are compared at the end, so a row that newly differs fails the test, and so does
    // a listed row that has come to agree.
    std::set<int> addressingDifferences;
    std::set<int> wordDifferences;
    std::set<int> nameDifferences;
    auto commands = KDPCommandTables::commandTable();
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        const KDPCommand& entry = commands[i];
        const KDPCommandId& perId = row(entry.id);
        if (std::string(entry.name) != perId.name) nameDifferences.insert(entry.id);
        // The per-id table writes a variable length as -1, so the command table's marker is
        // translated before the two are compared.
        int words = entry.words == KDPCommand::kVariableWords ? -1 : entry.words;
        if (words != perId.words || entry.argumentCount != perId.argumentCount) {
            wordDifferences.insert(entry.id);
        }
        bool sameAddressing = entry.isAddressed() == (perId.addressed != 0) &&
                              entry.hasFixedGroup() == (perId.fixedGroupFlag != 0) &&
                              entry.fixedGroup == perId.fixedGroup;
        if (!sameAddressing) addressingDifferences.insert(entry.id);
    }
    EXPECT_EQ(nameDifferences, (std::set<int>{117}));
    EXPECT_EQ(wordDifferences, (std::set<int>{143, 145}));
    EXPECT_EQ(addressingDifferences, (std::set<int>{59, 80, 110, 119, 124, 131}));

    struct Row {
        int id, addressing, group;
    };
    // The first six rows are the ids whose addressing differs between the tables; for 27, 5 and 2
    // they agree. Among these nine, a group other than 0 appears exactly where the addressing is
    // 256 or 257.
    for (Row expected :
         {Row{59, 256, 17}, Row{119, 256, 3}, Row{80, 257, 17}, Row{124, 257, 17},
          Row{131, 257, 17}, Row{110, 257, 3}, Row{27, 257, 3}, Row{5, 1, 0}, Row{2, 0, 0}}) {
        const KDPCommand* entry = KDPCommandTables::findCommand(expected.id, 19);
        EXPECT_EQ(entry->addressing, expected.addressing) << expected.id;
        EXPECT_EQ(entry->fixedGroup, static_cast<std::uint32_t>(expected.group)) << expected.id;
    }
    const KDPCommand* scan = KDPCommandTables::findCommand(143, 19);
    EXPECT_EQ(scan->words, 2);
    EXPECT_EQ(scan->argumentCount, 8);
    EXPECT_EQ(row(143).words, 1);
    EXPECT_EQ(row(143).argumentCount, 4);
    EXPECT_EQ(KDPCommandTables::findCommand(145, 19)->words, 1);
    EXPECT_EQ(row(145).words, 2);
}

// Transcription check: the arguments of a fixed-size command fill its words (plus the
// group byte of a fixed group in an address word), except the rows the tables document.
TEST(KDPCommandTables, ArgumentWidthsFillTheWords) {
    const std::set<int> shorter = {17, 20, 32, 45, 83, 87, 140, 142, 156};
    const std::set<int> longer = {79};
    auto commands = KDPCommandTables::commandTable();
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        const KDPCommand& entry = commands[i];
        if (entry.words == KDPCommand::kVariableWords) continue;
        int bytes = argumentBytes(entry.id);
        // A command with fewer than two arguments gives noArgument here, whose kind is Signed, so
        // the pointer is not null.
        const KDPArgument* second = KDPCommandTables::findArgument(entry.id, 1, 19);
        // A fixed group takes a byte without being listed as an argument, unless the second
        // argument is the group itself. Whether the command is addressed is asked of the per-id
        // table, which disagrees with the command table on the addressing of six ids.
        bool groupByte = entry.hasFixedGroup() && KDPCommandTables::isAddressed(entry.id) &&
                         second->kind != ArgKind::Group;
        bytes += groupByte ? 1 : 0;
        // For command 8 this is 4 * 9 = 36 bytes, 32 of them taken by the argument at position 3.
        int expected = 4 * entry.words;
        // The strict comparisons keep both exception lists exact: a listed command whose widths
        // come to fill its words fails until it is taken off the list.
        if (shorter.count(entry.id)) {
            EXPECT_LT(bytes, expected) << entry.name;
        } else if (longer.count(entry.id)) {
            EXPECT_GT(bytes, expected) << entry.name;
        } else {
            EXPECT_EQ(bytes, expected) << entry.name;
        }
    }
}

TEST(KDPCommandTables, ArgumentRows) {
    auto blocks = KDPCommandTables::argumentTable();
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        for (const KDPArgument& argument : blocks[b]) {
            if (argument.commandId == 0) continue;
            if (argument.kind == ArgKind::Reserved) {
                EXPECT_STREQ(argument.name, "Reserved");
                EXPECT_STREQ(argument.defaultText, "0");
            }
            if (argument.kind == ArgKind::Group) {
                EXPECT_EQ(argument.flag, 0);
            }
        }
    }

    auto arg = [](int id, int position) {
        return *KDPCommandTables::findArgument(id, position, 19);
    };
    EXPECT_EQ(arg(1, 0).kind, ArgKind::ChannelOrAll);
    EXPECT_STREQ(arg(1, 0).defaultText, "*");
    EXPECT_STREQ(arg(1, 0).allowed, "1,2,3,*");
    EXPECT_EQ(arg(1, 0).maximum, 3.0);
    EXPECT_STREQ(arg(1, 2).help, "0 for off, 1 for on, 2 to toggle.");
    EXPECT_STREQ(arg(5, 1).allowed, "M,L,O,T,R");
    EXPECT_EQ(arg(5, 2).minimum, -99.0);
    EXPECT_STREQ(arg(5, 2).defaultText, "1");
    EXPECT_EQ(arg(5, 3).kind, ArgKind::AbsoluteRelative);
    EXPECT_STREQ(arg(5, 3).defaultText, "R");
    EXPECT_EQ(arg(8, 3).width, 32);
    EXPECT_STREQ(arg(9, 2).allowed, "I,A,R,E,T,D");
    EXPECT_STREQ(arg(18, 1).allowed, "M,L,O,U,X,T,R");
    EXPECT_EQ(arg(64, 2).minimum, 2000.0);
    EXPECT_STREQ(arg(101, 1).defaultText, "-25200");
    EXPECT_EQ(arg(116, 4).kind, ArgKind::Frequency);
    EXPECT_EQ(arg(116, 6).minimum, 0.05);
    EXPECT_STREQ(arg(21, 0).defaultText, "255.255.255.255");
    EXPECT_STREQ(arg(145, 2).name, "Packet Erros");
}

// Each command's name in code is its per-id row's name, at its row's id.
static_assert(cmd::LABEL == 8 && cmd::MUTE == 12 && cmd::PUTGET == 18);
static_assert(cmd::FILSEL == 117 && cmd::PUTGETXL == 147 && cmd::RESETUSB == 219);

TEST(KDPCommandTables, NamesInCodeAreThePerIdRowsNames) {
    int named = 0;
// The definition list is expanded here with a test body for each row: #command turns the
// constant's identifier into the string that name() must return. Counting the expansions catches a
// row left out or added: 1..169 and 200..219 make 169 + 20 = 189.
#define KDP_COMMAND_ID(id, command, words, addressed, argumentCount, fixedGroupFlag, fixedGroup) \
    EXPECT_STREQ(KDPCommandTables::name(cmd::command), #command);                                \
    EXPECT_EQ(cmd::command, id);                                                                 \
    ++named;
#include "server/core/kdp/KDPCommandTables.def"
    // Every id 1..219 except the unused 170..199 has a name.
    EXPECT_EQ(named, 219 - 30);
}
