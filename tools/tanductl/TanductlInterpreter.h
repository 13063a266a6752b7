#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Variant.h"

namespace tanductl {

// Creates an object of a class: the activation "running or new" in the program, a
// stand-in in tests.
using Activator = std::function<platform::com::HRESULT(
    const platform::com::Guid&, platform::com::ComPtr<platform::com::IDispatch>*)>;

// Runs scripts of one statement per line against automation objects, naming members
// as the type libraries it is given name them. Output goes to `out`, one line at a
// time, flushed; see kHelpText for the language and the lines it prints.
class Interpreter {
  public:
    static constexpr double kDefaultWaitSeconds = 10.0;

    Interpreter(std::vector<const platform::com::LibraryInfo*> libraries, Activator activate,
                std::FILE* out);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // 0 when every statement succeeded (or failed under `try`), 1 at the first failure.
    int Run(std::istream& script);
    // One statement; false when it failed (its error line printed).
    bool RunLine(const std::string& line);

  private:
    // A value of the script: numbers, texts and booleans as automation values; an
    // object with the interface its members are looked up on (null: any interface of
    // the libraries) and its event source.
    struct Value {
        platform::com::Variant variant;
        const platform::com::InterfaceInfo* iface = nullptr;
        const platform::com::InterfaceInfo* source = nullptr;
        bool literalFloat = false;
    };
    struct Event {
        std::string name;
        std::string line;
        // The name with its printed arguments: "DataChanged(110)".
        std::string call;
    };
    // Where the sinks put what arrives; shared with them, so a late event finds it.
    struct EventQueue {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Event> events;
    };
    class Sink;
    struct Token {
        enum Kind { kName, kInteger, kFloat, kText, kPunct } kind;
        std::string text;
    };
    // A failed statement: the error line it prints.
    struct Failure {
        std::string line;
    };

    static std::vector<Token> Lex(const std::string& line);
    void Execute(std::vector<Token>& tokens, std::size_t& pos);
    Value Call(const std::string& objectName, const std::string& member,
               platform::com::MemberKind preferred, std::vector<Value> args, bool hasArgs);
    Value ParseValue(std::vector<Token>& tokens, std::size_t& pos);
    std::vector<Value> ParseArgs(std::vector<Token>& tokens, std::size_t& pos, bool& hasArgs,
                                 std::string& text);
    Value CallOn(const Value& object, const std::string& objectName, const std::string& member,
                 platform::com::MemberKind preferred, std::vector<Value> args);
    // A fresh snapshot of a locator's connections, one line each.
    void ListConnections(const std::string& objectName, const Value& type);
    Value Create(const std::string& progId);
    void Advise(const std::string& objectName);
    // Waits for the next event `name`; with `call` not empty, for the next one whose
    // printed call ("Name(args)") is `call`.
    void Wait(const std::string& name, const std::string& call, double seconds);
    void PrintEvents();
    void Print(const std::string& line);
    platform::com::Variant Convert(const Value& value, std::string_view type);
    Value FromVariant(const platform::com::Variant& value, std::string_view type);
    std::string Format(const Value& value) const;
    std::string FormatVariant(const platform::com::Variant& value) const;
    const platform::com::InterfaceInfo* FindInterface(std::string_view name) const;
    const platform::com::CoClassInfo* FindCoClass(const platform::com::InterfaceInfo* iface) const;
    const platform::com::MemberInfo* FindMember(const platform::com::InterfaceInfo* iface,
                                                std::string_view name,
                                                platform::com::MemberKind kind) const;
    bool FindEnumerator(std::string_view name, std::int32_t& value) const;

    std::vector<const platform::com::LibraryInfo*> libraries_;
    Activator activate_;
    std::FILE* out_;
    std::map<std::string, std::shared_ptr<Value>> names_;
    std::vector<platform::com::ComPtr<platform::com::IDispatch>> sinks_;
    std::shared_ptr<EventQueue> queue_ = std::make_shared<EventQueue>();
    // The events printed between statements since the last wait.
    std::deque<Event> unclaimed_;
};

// The text of `--help`.
extern const char* const kHelpText;

// The program: options, the script from -c, a file or standard input.
int RunMain(int argc, char** argv, std::vector<const platform::com::LibraryInfo*> libraries);

}  // namespace tanductl
