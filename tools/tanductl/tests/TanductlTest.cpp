/*
 * Checks the tanductl script language at two levels. Most tests run a script through the
 * interpreter inside the test process, with its output going to a temporary file that is read back
 * as lines and compared whole, so an extra, absent or reordered line fails the test. The last two
 * start real programs and compare their output and exit codes, one of them against a server
 * process. The scripts use one test class whose members take texts, numbers and flags, raise
 * events and refuse calls on demand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "idl/RpcTestLib.h"
#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "platform/rpc/tests/RpcTestItem.h"
#include "tools/tanductl/TanductlInterpreter.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::rpc::test::ChildProcess;
using RpcTestLib::RpcTestItem;

// What a script printed, line by line, and its result.
struct Outcome {
    // The result of Run: 0 when the script reached its end, also past failures under try, and 1
    // when an untried failure stopped it.
    int code = 0;
    std::vector<std::string> lines;
};

// The interpreter in process, over objects of the test class made here; `made`, when
// given, keeps them for the test to look into.
Outcome RunInProcess(const std::string& script,
                     std::vector<ComPtr<ComObject<RpcTestItem>>>* made = nullptr) {
    // The interpreter writes to a FILE, so a temporary one collects the output without a name to
    // clean up.
    std::FILE* out = std::tmpfile();
    int code = 0;
    {
        // The inner block ends the interpreter before the stream is read and closed, so it never
        // outlives the FILE it was given.
        tanductl::Interpreter interpreter(
            {&TANDUServeLib::libraryInfo(), &RpcTestLib::libraryInfo()},
            [made](const platform::com::Guid& clsid, ComPtr<IDispatch>* object) {
                // Names from both libraries can be looked up, but only RpcItem can be made here;
                // another class gets the COM answer for one that is not registered.
                if (clsid != RpcTestLib::CLSID_RpcItem) return platform::com::REGDB_E_CLASSNOTREG;
                ComPtr<ComObject<RpcTestItem>> item;
                const auto hr = ComObject<RpcTestItem>::create(&item);
                if (platform::com::succeeded(hr)) {
                    *object = ComPtr<IDispatch>(item.get());
                    // The extra reference keeps the object alive after the interpreter and its
                    // variables are gone, so a test can still query it.
                    if (made != nullptr) made->push_back(item);
                }
                return hr;
            },
            out);
        std::istringstream in(script);
        code = interpreter.Run(in);
    }
    // A stream that was written must be repositioned before it is read; this also goes back to the
    // first line.
    std::rewind(out);
    Outcome outcome{code, {}};
    // fgets takes at most 511 characters at a time, so a longer printed line would come back as
    // several entries.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        outcome.lines.push_back(line);
    }
    std::fclose(out);
    return outcome;
}

// The first wait uses up the one Changed event, which is why the later wait with 0 seconds fails.
// Seven statements fail under try, and the closing print of item.Long shows that the script went
// on after them. Raise(3, "three") prints its event before the count it returned.
TEST(Tanductl, StatementsAndWhatTheyPrint) {
    const Outcome outcome = RunInProcess(R"(# a comment, then a blank line

item = new RpcTestServe.RpcItem.1
item.Text = "say \"hi\""
print item.Text
item.Short = -7
print item.Short
item.Single = 1.5
print item.Single
item.Flag = true
print item.Flag
other = item.Create()
print other
n = 42
print n
advise item
count = item.Raise(3, "three")
print count
wait Changed 1
try item.Refuse(2)
try item.Short = 70000
try item.Short = 1.5
try print item.Nothing
try print ghost.Text
try item.Text = 5
try wait Changed 0
print item.Long
)");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(
        outcome.lines,
        (std::vector<std::string>{
            "item.Text = \"say \\\"hi\\\"\"", "item.Short = -7", "item.Single = 1.5",
            "item.Flag = true", "other = object", "n = 42", "event item Changed(3, \"three\")",
            "count = 1", "error 0x80040002: Value must be between 1 and 9 (\u00b0).",
            "error: the value is out of range for short",
            "error: a whole number is expected for short", "error: item has no member Nothing",
            "error: ghost is not defined", "error: a \"text\" is expected",
            "error: no event Changed within 0 s", "item.Long = 0"}));
}

// A wait for an event with given arguments passes over the others, also those printed
// before it.
// A VARIANT_BOOL argument: true and false are -1 and 0; an integer goes as it is.
TEST(Tanductl, IntegersForAVariantBoolGoAsTheyAre) {
    struct Case {
        const char* value;
        // Stays 0 in the refused cases, as the flag of a new item is not touched by them.
        std::int16_t raw;   // what the object was given
        const char* error;  // or the line the refusal printed
    };
    // The limits are those of a 16-bit integer: 32767 is stored as it is, while 32768 is refused.
    // A quoted "1" is a text and is refused, though a bare 1 is taken.
    const Case cases[] = {
        {"true", -1, nullptr},  {"false", 0, nullptr},     {"1", 1, nullptr},
        {"-1", -1, nullptr},    {"0", 0, nullptr},         {"2", 2, nullptr},
        {"32767", 32767, nullptr}, {"-32768", -32768, nullptr},
        {"32768", 0, "error: the value is out of range for VARIANT_BOOL"},
        {"1.5", 0, "error: a whole number is expected for VARIANT_BOOL"},
        {"\"1\"", 0, "error: true or false is expected"},
    };
    // Each value gets an item of its own, so no case sees the flag left by the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<ComPtr<ComObject<RpcTestItem>>> made;
        // The try keeps the exit code at 0 for the refused values too, so one check of the code
        // serves all cases.
        const Outcome outcome = RunInProcess(
            std::string("item = new RpcTestServe.RpcItem\ntry item.Flag = ") + c.value + "\n",
            &made);
        ASSERT_EQ(outcome.code, 0);
        ASSERT_EQ(made.size(), 1u);
        platform::com::VariantBool given{};
        // Asking the object itself shows the stored number, 2 for example, and not how a script
        // would print it.
        ASSERT_EQ(made[0]->get_Flag(&given), platform::com::S_OK);
        EXPECT_EQ(given.raw, c.raw);
        EXPECT_EQ(outcome.lines, c.error == nullptr ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.error});
    }
}

// Waiting for event 2 discards event 1, so the last wait cannot find it again. All three events
// are still printed, since passing over one affects only the waits.
TEST(Tanductl, WaitForAnEventWithItsArguments) {
    const Outcome outcome = RunInProcess(R"(item = new RpcTestServe.RpcItem
advise item
item.Raise(1, "one")
item.Raise(2, "two")
item.Raise(3, "three")
wait Changed(2, "two") 1
wait Changed(3, "three") 1
try wait Changed(1, "one") 0
)");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{
                                 "event item Changed(1, \"one\")", "event item Changed(2, \"two\")",
                                 "event item Changed(3, \"three\")",
                                 "error: no event Changed(1, \"one\") within 0 s"}));
}

// In the first script the print after the refused call leaves no line, which shows that the script
// stopped there. The refusal's code carries the argument: Refuse(5) gives 0x80040005.
TEST(Tanductl, AFailureEndsTheScript) {
    const Outcome refused =
        RunInProcess("item = new RpcTestServe.RpcItem\nitem.Refuse(5)\nprint item.Long\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.lines, std::vector<std::string>{
                                 "error 0x80040005: Value must be between 1 and 9 (\u00b0)."});
    const Outcome unknown = RunInProcess("x = new TANDUServe.Nothing\n");
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.lines, std::vector<std::string>{"error: no class TANDUServe.Nothing"});
    const Outcome syntax = RunInProcess("item = new RpcTestServe.RpcItem\nitem.Text = \"open\n");
    EXPECT_EQ(syntax.lines, std::vector<std::string>{"error: a text without its closing quote"});
}

std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

// Collects until a read gives no line; call it before wait() to have the whole output.
std::vector<std::string> AllLines(ChildProcess& child) {
    std::vector<std::string> lines;
    while (auto line = child.readLine()) lines.push_back(*line);
    return lines;
}

TEST(Tanductl, HelpDocumentsTheLanguage) {
    ChildProcess help({Program("tanductl"), "--help"});
    const std::vector<std::string> lines = AllLines(help);
    EXPECT_EQ(help.wait(), 0);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // The last part spans a line break of the help text, so wrapping that paragraph differently
    // fails the test.
    for (const char* part :
         {"NAME = new PROGID", "NAME = OBJ.Member(args)", "OBJ.Prop = VALUE", "print OBJ.Prop",
          "advise OBJ", "event OBJ Name(arg, ...)", "wait Name [SECONDS]", "try STATEMENT",
          "connections OBJ [TYPE]", "error 0x8004xxxx: text",
          "an integer passes\nas it is (-32768 to 32767): 1 stays 1"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // An unknown option exits with 2, apart from the 1 of a failed script.
    ChildProcess bad({Program("tanductl"), "--bogus"});
    EXPECT_EQ(bad.wait(), 2);
}

// The program against a server it starts through the activation path: the test
// server's class, whose members cover every kind of value and event.
TEST(Tanductl, DrivesAServerStartedOnDemand) {
    platform::rpc::test::RpcTestEnvironment environment;
    // The variant program is needed because it also knows the test server's library. Semicolons
    // separate statements as line breaks do. Refuse(2) is tried and passed over, while Refuse(3)
    // ends the script with 1, so item.Short is never printed.
    ChildProcess tanductl({Program("tanductl_test_variant"), "-c",
                           "item = new RpcTestServe.RpcItem; item.Text = \"hello\"; "
                           "print item.Text; item.Long = 42; print item.Long; advise item; "
                           "n = item.Raise(7, \"seven\"); wait Changed; print n; "
                           "try item.Refuse(2); item.Refuse(3); print item.Short"});
    const std::vector<std::string> lines = AllLines(tanductl);
    EXPECT_EQ(tanductl.wait(), 1);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "item.Text = \"hello\"", "item.Long = 42", "event item Changed(7, \"seven\")",
                  "n = 1", "error 0x80040002: Value must be between 1 and 9 (\u00b0).",
                  "error 0x80040003: Value must be between 1 and 9 (\u00b0)."}));
    EXPECT_GT(environment.serverPid(), 0);
}

}  // namespace
