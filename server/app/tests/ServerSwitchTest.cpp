/*
 * Pins down how the server reads its command line, from the argument array joined into one string
 * to the switch parsed out of that string.
 */
#include <gtest/gtest.h>

#include "server/app/ServerSwitch.h"

namespace {

// For "-RegServer -UnregServer" the text after the first dash matches no switch, so scanning moves
// on to the second dash, whose rest matches UnregServer. "/RegServer x" has no later dash or slash
// and ends as None.
TEST(ServerSwitch, TheWholeRestOfTheLineAfterADashOrSlashIsCompared) {
    const struct {
        const char* line;
        ServerSwitch expected;
    } cases[] = {
        {"-RegServer", ServerSwitch::RegServer},
        {"/regserver", ServerSwitch::RegServer},
        {"-REGSERVER", ServerSwitch::RegServer},
        {"/UnregServer", ServerSwitch::UnregServer},
        {"-unregserver", ServerSwitch::UnregServer},
        {"/UnRegServer", ServerSwitch::UnregServer},
        {"--RegServer", ServerSwitch::RegServer},        // scanning goes on after a "-"
        {"/tmp/x -regserver", ServerSwitch::RegServer},  // and past other text
        {"/RegServer x", ServerSwitch::None},
        {"-RegServer -UnregServer", ServerSwitch::UnregServer},
        {"RegServer", ServerSwitch::None},
        {"-Reg", ServerSwitch::None},
        {"", ServerSwitch::None},
        {"-Embedding", ServerSwitch::None},
    };
    for (const auto& c : cases) EXPECT_EQ(parseServerSwitch(c.line), c.expected) << c.line;
}

// The program name in argv[0] is left out, so a count of 1 gives an empty line.
TEST(ServerSwitch, ArgumentsJoinWithSingleSpaces) {
    const char* argv[] = {"OrvantaServe", "/RegServer", "x"};
    EXPECT_EQ(joinCommandLine(3, argv), "/RegServer x");
    EXPECT_EQ(joinCommandLine(1, argv), "");
}

}  // namespace
