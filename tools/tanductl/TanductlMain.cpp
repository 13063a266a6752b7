/*
 * Turns a command line into one script run and an exit code. RunMain takes the script from -c, a
 * named file or standard input and feeds it as a stream to a single Interpreter, which prints on
 * stdout, while complaints about the command line go to stderr. Text from -c first passes through
 * SplitStatements; a file or standard input reaches the interpreter as it is, without that ';'
 * splitting. The interpreter creates objects through the activation callback given to it here, and
 * the connections are closed once the script has ended.
 */
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "idl/ServerRegistration.h"
#include "platform/rpc/RpcClient.h"
#include "tools/tanductl/TanductlInterpreter.h"

namespace tanductl {

// A const pointer at namespace scope is private to its source file by default; the extern
// declaration in the included header is what lets other files link to this one.
const char* const kHelpText =
    R"(Usage: tanductl [-c SCRIPT | FILE | -]

Drives the device server's objects from a script, for tests and automation. The
server is reached the way every client reaches it: a running server is used,
otherwise the one registered for the class is started.

The script comes from -c (statements separated by newlines or ';'), from FILE,
or from standard input ("-" or nothing). One statement per line; '#' starts a
comment.

Statements:
  NAME = new PROGID          creates an object (PROGID as registered, with or
                             without its ".1", e.g. TANDUServe.TANDUQ45)
  NAME = OBJ.Member(args)    calls a method, or gets a property, and keeps the
                             value or object it returns under NAME
  NAME = VALUE               keeps a value under NAME
  OBJ.Prop = VALUE           puts a property; OBJ.Prop(index) = VALUE puts an
                             indexed one
  OBJ.Member(args)           calls a method (or gets a property); the
                             parentheses may be left out without arguments
  print OBJ.Prop             prints "OBJ.Prop = value" (OBJ.Prop(args) for an
                             indexed property); print NAME prints "NAME = value"
  advise OBJ                 subscribes to the object's default event source;
                             every event then arrives as a line
                               event OBJ Name(arg, ...)
                             printed before the next statement runs, by wait,
                             and at the end of the script
  wait Name [SECONDS]        waits for the next event called Name after the
                             last wait (one already printed counts), printing
                             the events that arrive meanwhile; fails when none
                             comes within SECONDS (default 10)
  wait Name(args) [SECONDS]  the same for the next event Name with exactly these
                             arguments, e.g. wait QualityChanged(QUALITY_CURRENT)
  try STATEMENT              a failure is printed and the script goes on
  connections OBJ [TYPE]     takes a new snapshot of the locator OBJ (sets its
                             Lock) and prints each connection of TYPE (an
                             EVTConnectionType, default CONN_NONE: all) as
                               connection "STRING" CONNTYPE OBJECTTYPE port N
                                 name "LABEL" uid "UID" inuse B flags N
                             (on one line), then "N connections"

Values: integers (42, -7), floats (1.5, -3e2), "strings" (\" and \\ inside),
true, false, nothing (no object), names kept earlier, and enumerator names of the
type library (GRP_MIC, PRP_GAIN). Members are named as in the type library.
For a VARIANT_BOOL argument, true passes -1 and false 0, and an integer passes
as it is (-32768 to 32767): 1 stays 1, which some members read otherwise than
true (OpenDocument(name, 1) is not OpenDocument(name, true)).

Printed values: integers and floats as numbers, strings in double quotes,
booleans as true or false, objects as object (or nothing), arrays as [a, b];
a property the object answers with S_FALSE (no value) prints as empty.

Failures print one line and end the script with exit code 1:
  error 0x8004xxxx: text     a call the object refused, with its code and text
                             (other codes likewise, e.g. 0x80020003 for a
                             member the object does not have)
  error: text                a statement that cannot run (a name not defined,
                             no such member, a bad value, no event in time)
Exit codes: 0 all statements ran, 1 a statement failed, 2 bad command line.
)";

namespace {

// Statements of a -c text: ';' outside strings ends one, like a newline.
std::string SplitStatements(const std::string& text) {
    // Copies the text character for character and swaps only the separating ';', so the result has
    // the length of the input: a = "x;y"; print a becomes the lines a = "x;y" and print a, the
    // second keeping its leading space.
    std::string out;
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escaped character is copied together with its backslash, so the quote in "a\";b" does
        // not end the string and the ';' after it stays text. A backslash that is the very last
        // character has no partner and is copied alone below.
        if (inText && c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c == '"') inText = !inText;
        out += (c == ';' && !inText) ? '\n' : c;
    }
    return out;
}

}  // namespace

// Returns 0 for help, 2 for a bad argument or a file that cannot be opened, and otherwise what
// Interpreter::Run returns, 0 or 1.
int RunMain(int argc, char** argv, std::vector<const platform::com::LibraryInfo*> libraries) {
    std::string script;
    std::string file;
    bool haveScript = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Arguments are taken in order, so --help after a bad argument is not reached: that one
        // has already returned 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        // Only one source is accepted. A second -c, or a file after -c, falls through to the error
        // branch, and so does a -c that comes last with no text behind it.
        if (arg == "-c" && i + 1 < argc && !haveScript && file.empty()) {
            script = SplitStatements(argv[++i]);
            haveScript = true;
        } else if ((arg == "-" || arg[0] != '-') && !haveScript && file.empty()) {
            // "-" is kept like a file name, so that a second source after it is refused too; it is
            // told apart from a real file when the script is run.
            file = arg;
        } else {
            std::fprintf(stderr, "tanductl: bad argument '%s' (see --help)\n", arg.c_str());
            return 2;
        }
    }
    Interpreter interpreter(
        std::move(libraries),
        [](const platform::com::Guid& clsid, platform::com::ComPtr<platform::com::IDispatch>* out) {
            // Where the server never ran, the one installed beside tanductl serves.
            platform::rpc::ActivationOptions activation;
            // Receives the class id that has no registration and fills in the one to start the
            // server from; its result goes back to the activation.
            activation.unregistered = [](const platform::com::Guid& unregistered,
                                         platform::rpc::ClassRegistration& registration) {
                return TANDUServeLib::serverBeside(unregistered, registration);
            };
            return platform::rpc::activateRunningOrNew(clsid, out, activation);
        },
        stdout);
    int code = 0;
    if (haveScript) {
        std::istringstream in(script);
        code = interpreter.Run(in);
    } else if (!file.empty() && file != "-") {
        std::ifstream in(file);
        // Checked before any statement runs, so an unreadable file gives 2, the code for a bad
        // command line, and not the 1 of a failed statement.
        if (!in) {
            std::fprintf(stderr, "tanductl: cannot read %s\n", file.c_str());
            return 2;
        }
        code = interpreter.Run(in);
    } else {
        code = interpreter.Run(std::cin);
    }
    // Reached after success and failure of the script alike, which is why the code is kept in a
    // variable and not returned from the branches.
    platform::rpc::closeAllConnections();
    return code;
}

}  // namespace tanductl
