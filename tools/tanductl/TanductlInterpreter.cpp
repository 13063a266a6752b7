/*
 * Runs a line-based script that creates COM objects, calls their members, waits for their events
 * and prints what comes back. Lex splits a line into tokens and Execute carries it out: it parses
 * values, finds the member in the type descriptions, converts arguments to the declared types and
 * calls through IDispatch. Variables live in names_, each with its variant and the interface and
 * event source known for it. Errors travel as Failure up to RunLine, which ends the script unless
 * the line began with try. Sinks fill a mutex-guarded queue, which PrintEvents and Wait empty
 * while the script runs.
 */
#include "tools/tanductl/TanductlInterpreter.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/ObjectRoot.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcErrors.h"
#include "platform/text/Utf.h"

namespace tanductl {

namespace com = platform::com;
using com::HRESULT;
using com::MemberKind;

namespace {

// Prints eight upper-case digits, as in 0x80004001. The text takes ten characters and the closing
// zero, which fits the buffer.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// What a failure without error information is called.
std::string PlainText(HRESULT hr) {
    switch (static_cast<std::uint32_t>(hr)) {
        case 0x80020003u:
            return "member not found";
        case 0x80020005u:
            return "type mismatch";
        case 0x8002000Eu:
            return "wrong number of arguments";
        case 0x80004001u:
            return "not implemented";
        case 0x80040154u:
            return "class not registered (its server registers itself when it starts: run it "
                   "once, or with /RegServer)";
        case 0x80080005u:
            return "the server could not be started";
        default:
            break;
    }
    if (hr == platform::rpc::RPC_E_DISCONNECTED) return "the server is gone";
    return "the call failed";
}

// The description left by the failing object is preferred, and the plain text for the code is the
// fallback. CallOn and Create clear the error information before they call, so that an older
// failure's description is not reported for a new one.
std::string CallFailure(HRESULT hr) {
    std::string text;
    if (const auto info = com::takeErrorInfo(); info && !info->description.empty())
        text = platform::utf16ToUtf8(info->description);
    else
        text = PlainText(hr);
    return "error " + Hex(hr) + ": " + text;
}

// Lets Convert treat a parameter declared with an enumeration's name as a long.
bool IsEnumType(const std::vector<const com::LibraryInfo*>& libraries, std::string_view type) {
    for (const auto* library : libraries)
        for (const auto& e : library->enums)
            if (e.name == type) return true;
    return false;
}

}  // namespace

// The event sink of one advised object: each event becomes a line in the queue.
class Interpreter::Sink : public com::ObjectRoot, public com::IDispatch {
  public:
    using Interfaces = com::InterfaceList<com::IDispatch>;

    // Turns the event into text at once and queues it. The member's name comes from the source
    // interface; an id not listed there, say 7, becomes Event7. The kind and the result slot are
    // ignored, and the caller gets S_OK in either case.
    HRESULT Invoke(com::DispId dispId, com::InvokeKind, std::span<com::Variant> args,
                   com::Variant*) override {
        std::string name = "Event" + std::to_string(dispId);
        for (const auto& member : source->members)
            if (member.dispId == dispId) name = std::string(member.name);
        std::string call = name + "(";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) call += ", ";
            call += owner->FormatVariant(args[i]);
        }
        call += ")";
        // The line is what gets printed. The call, such as Changed(1, true), is kept apart because
        // Wait compares it with the text it builds from the script.
        std::string line = "event " + object + " " + call;
        {
            // The text is finished before the lock is taken, so the mutex is held just for the
            // push.
            std::lock_guard lock(queue->mutex);
            queue->events.push_back({name, std::move(line), std::move(call)});
        }
        queue->arrived.notify_all();
        return com::S_OK;
    }

    // A plain pointer used by Invoke, so the interpreter must outlive the delivery of events.
    const Interpreter* owner = nullptr;
    std::string object;
    const com::InterfaceInfo* source = nullptr;
    // Shared ownership: a sink that an event source still holds keeps the queue alive by itself.
    std::shared_ptr<EventQueue> queue;
};

// The libraries are held as plain pointers, and values keep pointers to the descriptions inside
// them, so they must outlive the interpreter. The activator turns a class id into an object.
Interpreter::Interpreter(std::vector<const com::LibraryInfo*> libraries, Activator activate,
                         std::FILE* out)
    : libraries_(std::move(libraries)), activate_(std::move(activate)), out_(out) {}

Interpreter::~Interpreter() = default;

// Returns 1 at the first line that fails without try, leaving the rest unread, and 0 at the end of
// the script. Events that came in during the last line are printed before the successful return.
int Interpreter::Run(std::istream& script) {
    std::string line;
    while (std::getline(script, line)) {
        if (!RunLine(line)) return 1;
    }
    PrintEvents();
    return 0;
}

// Gives false when the script must stop. Lex runs before the word try is recognised, so a line
// that cannot be split into tokens ends the script even if it starts with try.
bool Interpreter::RunLine(const std::string& line) {
    bool tolerate = false;
    try {
        std::vector<Token> tokens = Lex(line);
        std::size_t pos = 0;
        if (!tokens.empty() && tokens[0].kind == Token::kName && tokens[0].text == "try") {
            tolerate = true;
            ++pos;
        }
        // Events that arrived since the previous line are printed ahead of this statement's
        // output. Blank lines and comments do this as well, as they reach this point with no
        // tokens.
        PrintEvents();
        if (pos < tokens.size()) Execute(tokens, pos);
        return true;
    } catch (const Failure& failure) {
        Print(failure.line);
        return tolerate;
    }
}

// A '#' outside quotes ends the line. Numbers are taken greedily and checked later in ParseValue,
// so 1.2.3 is one float token here.
std::vector<Interpreter::Token> Interpreter::Lex(const std::string& line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The character functions are undefined for negative values, which bytes above 0x7F have
        // where char is signed; hence the casts.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                ++end;
            tokens.push_back({Token::kName, line.substr(i, end - i)});
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && i + 1 < line.size() &&
                    (std::isdigit(static_cast<unsigned char>(line[i + 1])) ||
                     line[i + 1] == '.'))) {
            // Scanning starts after the first character, so a leading sign does not make a float:
            // -5 is an integer, while -.5 and 1e5 are floats. A further sign is taken just after
            // an e, so 1-2 becomes the two tokens 1 and -2.
            std::size_t end = i + 1;
            bool isFloat = false;
            while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                                         line[end] == '.' || line[end] == 'e' || line[end] == 'E' ||
                                         ((line[end] == '-' || line[end] == '+') &&
                                          (line[end - 1] == 'e' || line[end - 1] == 'E')))) {
                if (!std::isdigit(static_cast<unsigned char>(line[end]))) isFloat = true;
                ++end;
            }
            tokens.push_back({isFloat ? Token::kFloat : Token::kInteger, line.substr(i, end - i)});
            i = end;
        } else if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char next = line[i + 1];
                    // \n and \t are translated; after a backslash any other character stands for
                    // itself, which covers \" and \\.
                    text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    text += line[i++];
                }
            }
            if (!closed) throw Failure{"error: a text without its closing quote"};
            tokens.push_back({Token::kText, text});
        } else if (c == '.' || c == '(' || c == ')' || c == ',' || c == '=') {
            tokens.push_back({Token::kPunct, std::string(1, c)});
            ++i;
        } else {
            throw Failure{std::string("error: unexpected character '") + c + "'"};
        }
    }
    return tokens;
}

// Tries the statement forms in turn: print, connections, advise, wait, assignment, and last a put
// or call on a member. The words connections and wait count as statements when a name follows, so
// "wait = 5" still assigns a variable. The end check comes before the action in each form that has
// one, so stray tokens are reported before an object is touched.
void Interpreter::Execute(std::vector<Token>& tokens, std::size_t& pos) {
    // Answers false past the last token, so callers may look ahead without checking the length.
    auto punct = [&](std::size_t at, char c) {
        return at < tokens.size() && tokens[at].kind == Token::kPunct && tokens[at].text[0] == c;
    };
    auto name = [&](std::size_t at) {
        if (at >= tokens.size() || tokens[at].kind != Token::kName)
            throw Failure{"error: a name is expected" +
                          (at < tokens.size() ? " at '" + tokens[at].text + "'" : std::string())};
        return tokens[at].text;
    };
    auto end = [&]() {
        if (pos < tokens.size()) throw Failure{"error: unexpected '" + tokens[pos].text + "'"};
    };

    const std::string first = name(pos);
    if (first == "print") {
        ++pos;
        const std::string object = name(pos++);
        if (!punct(pos, '.')) {
            end();
            const auto it = names_.find(object);
            if (it == names_.end()) throw Failure{"error: " + object + " is not defined"};
            Print(object + " = " + Format(*it->second));
            return;
        }
        const std::string member = name(++pos);
        ++pos;
        bool hasArgs = false;
        std::string argsText;
        std::vector<Value> args = ParseArgs(tokens, pos, hasArgs, argsText);
        end();
        // A getter is preferred, but CallOn falls back to a method of that name, so print also
        // shows a method's result.
        const Value value = Call(object, member, MemberKind::PropertyGet, std::move(args), hasArgs);
        Print(object + "." + member + argsText + " = " + Format(value));
        return;
    }
    if (first == "connections" && pos + 1 < tokens.size() && tokens[pos + 1].kind == Token::kName) {
        ++pos;
        const std::string object = name(pos++);
        // Without a type the list is asked for with 0.
        Value type{com::Variant(std::int32_t{0})};
        if (pos < tokens.size()) type = ParseValue(tokens, pos);
        end();
        ListConnections(object, type);
        return;
    }
    if (first == "advise") {
        ++pos;
        const std::string object = name(pos++);
        end();
        Advise(object);
        return;
    }
    if (first == "wait" && pos + 1 < tokens.size() && tokens[pos + 1].kind == Token::kName) {
        ++pos;
        const std::string event = name(pos++);
        // wait Name(args): the next event with exactly these arguments.
        std::string call;
        // With parentheses the expected call is rebuilt through the same formatter the sink uses,
        // so Level( 0.50,true ) becomes Level(0.5, true) and spacing or trailing zeros do not
        // matter. Name() asks for an event without arguments; a bare Name leaves the call empty
        // and matches on the name alone.
        if (punct(pos, '(')) {
            ++pos;
            call = event + "(";
            bool leading = true;
            // A missing ')' cannot loop for ever: past the last token either the comma check or
            // ParseValue throws.
            while (!punct(pos, ')')) {
                if (!leading) {
                    if (!punct(pos, ',')) throw Failure{"error: ',' or ')' is expected"};
                    ++pos;
                }
                call += (leading ? "" : ", ") + Format(ParseValue(tokens, pos));
                leading = false;
            }
            ++pos;
            call += ")";
        }
        double seconds = kDefaultWaitSeconds;
        if (pos < tokens.size() &&
            (tokens[pos].kind == Token::kInteger || tokens[pos].kind == Token::kFloat)) {
            seconds = std::strtod(tokens[pos++].text.c_str(), nullptr);
        }
        end();
        Wait(event, call, seconds);
        return;
    }
    ++pos;
    if (punct(pos, '=')) {
        ++pos;
        if (pos < tokens.size() && tokens[pos].kind == Token::kName && tokens[pos].text == "new") {
            std::string progId;
            // Lex cut the class name at its dots, so the rest of the line is joined again: Foo .
            // Bar . 1 becomes Foo.Bar.1. Nothing can follow the name on the line for that reason.
            for (++pos; pos < tokens.size(); ++pos) progId += tokens[pos].text;
            if (progId.empty()) throw Failure{"error: new needs a class name"};
            names_[first] = std::make_shared<Value>(Create(progId));
            return;
        }
        // A name followed by a dot is a call whose result is stored. Other right-hand sides are a
        // single value, and a variable's name then copies its value.
        if (pos + 1 < tokens.size() && tokens[pos].kind == Token::kName && punct(pos + 1, '.')) {
            const std::string object = tokens[pos].text;
            const std::string member = name(pos + 2);
            pos += 3;
            bool hasArgs = false;
            std::string argsText;
            std::vector<Value> args = ParseArgs(tokens, pos, hasArgs, argsText);
            end();
            // The right side is evaluated before names_ is indexed, as C++17 orders an assignment,
            // so a failed call leaves the variable as it was.
            names_[first] = std::make_shared<Value>(
                Call(object, member, MemberKind::Method, std::move(args), hasArgs));
            return;
        }
        Value value = ParseValue(tokens, pos);
        end();
        names_[first] = std::make_shared<Value>(std::move(value));
        return;
    }
    if (!punct(pos, '.')) throw Failure{"error: unknown statement '" + first + "'"};
    const std::string member = name(++pos);
    ++pos;
    if (punct(pos, '=')) {
        ++pos;
        Value value = ParseValue(tokens, pos);
        end();
        Call(first, member, MemberKind::PropertyPut, {std::move(value)}, false);
        return;
    }
    bool hasArgs = false;
    std::string argsText;
    std::vector<Value> args = ParseArgs(tokens, pos, hasArgs, argsText);
    if (punct(pos, '=')) {
        // An indexed put: OBJ.Prop(index) = VALUE.
        ++pos;
        // The new value goes behind the indexes, where a property put expects it: Level(2) = 5
        // passes 2 and then 5.
        args.push_back(ParseValue(tokens, pos));
        end();
        Call(first, member, MemberKind::PropertyPut, std::move(args), true);
        return;
    }
    end();
    // The result is dropped. A method is tried first, then a getter of the same name.
    Call(first, member, MemberKind::Method, std::move(args), hasArgs);
}

// Reads an optional argument list at pos. Without '(' it leaves pos and text alone and hasArgs
// false; otherwise pos ends up behind the ')' and text holds the list in even spacing for print to
// echo.
std::vector<Interpreter::Value> Interpreter::ParseArgs(std::vector<Token>& tokens, std::size_t& pos,
                                                       bool& hasArgs, std::string& text) {
    std::vector<Value> args;
    hasArgs = false;
    if (pos >= tokens.size() || tokens[pos].kind != Token::kPunct || tokens[pos].text != "(")
        return args;
    hasArgs = true;
    const std::size_t start = pos;
    ++pos;
    // The kind is tested along with the text because a quoted ")" has the same text as the closing
    // token.
    if (pos < tokens.size() && tokens[pos].text == ")" && tokens[pos].kind == Token::kPunct) {
        ++pos;
        text = "()";
        return args;
    }
    for (;;) {
        args.push_back(ParseValue(tokens, pos));
        if (pos < tokens.size() && tokens[pos].kind == Token::kPunct && tokens[pos].text == ",") {
            ++pos;
            continue;
        }
        if (pos < tokens.size() && tokens[pos].kind == Token::kPunct && tokens[pos].text == ")") {
            ++pos;
            break;
        }
        throw Failure{"error: ')' is expected"};
    }
    text = "(";
    // The token before pos is the closing ')', and the bound leaves it out. Quotes are put back
    // around texts since Lex removed them, so (1,"a") is echoed as (1, "a").
    for (std::size_t i = start + 1; i + 1 < pos; ++i) {
        const Token& token = tokens[i];
        if (token.kind == Token::kText) {
            text += "\"" + token.text + "\"";
        } else {
            text += token.text;
            if (token.text == ",") text += " ";
        }
    }
    text += ")";
    return args;
}

// Takes exactly one token: a value is a literal, a variable or an enumerator, with no nested calls
// or arithmetic.
Interpreter::Value Interpreter::ParseValue(std::vector<Token>& tokens, std::size_t& pos) {
    if (pos >= tokens.size()) throw Failure{"error: a value is expected"};
    const Token token = tokens[pos++];
    switch (token.kind) {
        case Token::kInteger: {
            // strtoll sets errno on overflow but does not clear it, so a value left from earlier
            // would look like a failure.
            errno = 0;
            const long long number = std::strtoll(token.text.c_str(), nullptr, 10);
            if (errno != 0 || number < std::numeric_limits<std::int32_t>::min() ||
                number > std::numeric_limits<std::uint32_t>::max())
                throw Failure{"error: " + token.text + " is out of range"};
            // Up to 2147483647 the number is a signed 32-bit value; from 2147483648 to 4294967295
            // it becomes unsigned. Anything outside both ranges was refused above.
            if (number > std::numeric_limits<std::int32_t>::max())
                return Value{com::Variant(static_cast<std::uint32_t>(number))};
            return Value{com::Variant(static_cast<std::int32_t>(number))};
        }
        case Token::kFloat: {
            char* endText = nullptr;
            const double number = std::strtod(token.text.c_str(), &endText);
            // Lex collects digits, dots and exponents loosely, so 1.2.3 and 1e are caught here,
            // where strtod stops before the end.
            if (endText == nullptr || *endText != '\0')
                throw Failure{"error: " + token.text + " is no number"};
            Value value{com::Variant(static_cast<float>(number))};
            // Remembers that the script wrote a point or an exponent, so that Convert can refuse
            // 2.0 where a whole number is declared. Copying the variable copies the mark.
            value.literalFloat = true;
            return value;
        }
        case Token::kText:
            return Value{com::Variant(platform::UString(platform::utf8ToUtf16(token.text)))};
        case Token::kName: {
            if (token.text == "true") return Value{com::Variant(com::VARIANT_TRUE)};
            if (token.text == "false") return Value{com::Variant(com::VARIANT_FALSE)};
            if (token.text == "nothing") return Value{com::Variant(com::ComPtr<com::IDispatch>())};
            // Variables are looked up before enumerators, so a variable hides an enumerator of the
            // same name. The words true, false and nothing are taken before both.
            if (const auto it = names_.find(token.text); it != names_.end()) return *it->second;
            std::int32_t value = 0;
            if (FindEnumerator(token.text, value)) return Value{com::Variant(value)};
            throw Failure{"error: " + token.text + " is not defined"};
        }
        case Token::kPunct:
            break;
    }
    throw Failure{"error: a value is expected at '" + token.text + "'"};
}

// The unnamed last parameter is ignored, so a call with empty parentheses and one without any are
// the same.
Interpreter::Value Interpreter::Call(const std::string& objectName, const std::string& memberName,
                                     MemberKind preferred, std::vector<Value> given, bool) {
    const auto it = names_.find(objectName);
    if (it == names_.end()) throw Failure{"error: " + objectName + " is not defined"};
    return CallOn(*it->second, objectName, memberName, preferred, std::move(given));
}

// Finds the member, lays the script's values out along its declared parameters, invokes it and
// wraps the result. The object's name serves the error messages alone, which lets ListConnections
// pass objects that are not variables.
Interpreter::Value Interpreter::CallOn(const Value& object, const std::string& objectName,
                                       const std::string& memberName, MemberKind preferred,
                                       std::vector<Value> given) {
    const auto* dispatch = object.variant.getIf<com::ComPtr<com::IDispatch>>();
    // The first test catches values that are no object, the second an object variable that holds
    // nothing.
    if (dispatch == nullptr || !*dispatch)
        throw Failure{"error: " + objectName + " is not an object"};

    const com::MemberInfo* member = FindMember(object.iface, memberName, preferred);
    // Methods and getters stand in for each other, since a script cannot tell which one a library
    // declares. A put has no substitute.
    if (member == nullptr && preferred != MemberKind::PropertyPut) {
        member = FindMember(
            object.iface, memberName,
            preferred == MemberKind::Method ? MemberKind::PropertyGet : MemberKind::Method);
    }
    if (member == nullptr) {
        throw Failure{"error: " + objectName + " has no member " + memberName +
                      (preferred == MemberKind::PropertyPut ? " to put" : "")};
    }

    std::vector<com::Variant> args;
    std::size_t next = 0;
    for (const auto& param : member->params) {
        if (param.direction == com::ParamDirection::Out) {
            // An out parameter gets a fresh slot and uses up none of the script's values: for
            // parameters in, out, in and the values 1 and 2, the second value goes to the third
            // parameter. Just the result is handed back, not what the callee writes into the
            // slots.
            args.push_back(com::Variant::out());
            continue;
        }
        if (next < given.size()) {
            com::Variant value = Convert(given[next++], param.type);
            args.push_back(param.direction == com::ParamDirection::InOut ? com::Variant::out(value)
                                                                         : value);
        } else if (param.optional) {
            args.push_back(com::Variant::missing());
        } else {
            throw Failure{"error: " + memberName + " needs its argument " +
                          std::string(param.name)};
        }
    }
    // Checked before the call, so a surplus argument means that nothing is invoked.
    if (next < given.size()) throw Failure{"error: too many arguments for " + memberName};

    com::Variant result;
    // Taken from the member that was found and not from the preferred kind, as the two differ
    // after the fallback.
    const com::InvokeKind kind =
        member->kind == MemberKind::PropertyGet   ? com::InvokeKind::PropertyGet
        : member->kind == MemberKind::PropertyPut ? com::InvokeKind::PropertyPut
                                                  : com::InvokeKind::Method;
    com::clearErrorInfo();
    const HRESULT hr = (*dispatch)->Invoke(member->dispId, kind, args, &result);
    if (com::failed(hr)) throw Failure{CallFailure(hr)};
    return FromVariant(result, member->resultType);
}

// Fits a script value to a parameter's declared type name. Numbers are range-checked, not
// truncated, and texts and numbers are not turned into each other.
com::Variant Interpreter::Convert(const Value& value, std::string_view type) {
    const com::Variant& v = value.variant;
    // A double holds each 32-bit integer exactly, so the range checks can share one type. True
    // counts as -1, its value in a VARIANT_BOOL.
    const auto number = [&]() -> std::optional<double> {
        if (const auto* x = v.getIf<std::int32_t>()) return *x;
        if (const auto* x = v.getIf<std::uint32_t>()) return *x;
        if (const auto* x = v.getIf<std::int16_t>()) return *x;
        if (const auto* x = v.getIf<std::uint8_t>()) return *x;
        if (const auto* x = v.getIf<float>()) return *x;
        if (const auto* x = v.getIf<com::VariantBool>()) return x->isTrue() ? -1 : 0;
        return std::nullopt;
    };
    const auto integer = [&](double low, double high) {
        const auto n = number();
        // The mark refuses a literal 2.0, while a float of value 2 returned by a call passes. A
        // NaN fails the floor comparison, as it equals nothing, and an infinity is stopped by the
        // range check.
        if (!n || value.literalFloat || *n != std::floor(*n))
            throw Failure{"error: a whole number is expected for " + std::string(type)};
        if (*n < low || *n > high)
            throw Failure{"error: the value is out of range for " + std::string(type)};
        return *n;
    };
    if (type == "VARIANT") return v;
    if (type == "short") return com::Variant(static_cast<std::int16_t>(integer(-32768, 32767)));
    if (type == "long" || type == "int" || IsEnumType(libraries_, type))
        return com::Variant(static_cast<std::int32_t>(integer(-2147483648.0, 2147483647.0)));
    if (type == "ULONG") return com::Variant(static_cast<std::uint32_t>(integer(0, 4294967295.0)));
    if (type == "BYTE") return com::Variant(static_cast<std::uint8_t>(integer(0, 255)));
    if (type == "float") {
        const auto n = number();
        if (!n) throw Failure{"error: a number is expected"};
        return com::Variant(static_cast<float>(*n));
    }
    if (type == "VARIANT_BOOL") {
        if (const auto* b = v.getIf<com::VariantBool>()) return com::Variant(*b);
        // Tested apart from the range so that a text or an object gets a message about true and
        // false.
        if (!number()) throw Failure{"error: true or false is expected"};
        // An integer goes as the raw value: members that read 1 otherwise than true
        // (OpenDocument's flag) get what the script says.
        return com::Variant(com::VariantBool{static_cast<std::int16_t>(integer(-32768, 32767))});
    }
    if (type == "BSTR") {
        if (v.getIf<platform::UString>() == nullptr) throw Failure{"error: a \"text\" is expected"};
        return v;
    }
    if (type == "IDispatch" || FindInterface(type) != nullptr) {
        // Just the presence of an object pointer is checked: nothing passes, and an object of
        // another interface is left to the callee to accept or refuse.
        if (v.getIf<com::ComPtr<com::IDispatch>>() == nullptr)
            throw Failure{"error: an object is expected"};
        return v;
    }
    throw Failure{"error: arguments of type " + std::string(type) + " are not supported"};
}

// Keeps the declared type's interface with a returned object, so later calls look up members there
// and Advise knows the event source. If the type is not described, the interface stays null and
// FindMember searches all of them.
Interpreter::Value Interpreter::FromVariant(const com::Variant& value, std::string_view type) {
    Value result{value};
    if (value.getIf<com::ComPtr<com::IDispatch>>() != nullptr) {
        result.iface = FindInterface(type);
        if (const com::CoClassInfo* coclass = FindCoClass(result.iface))
            result.source = coclass->source;
    }
    return result;
}

std::string Interpreter::Format(const Value& value) const {
    return FormatVariant(value.variant);
}

// Works on its argument alone, so a sink can call it while another statement runs without taking a
// lock. Wait compares these texts, so a change here changes which events match.
std::string Interpreter::FormatVariant(const com::Variant& value) const {
    std::ostringstream text;
    const auto quote = [](const platform::UString& s) {
        std::string out = "\"";
        for (const char c : platform::utf16ToUtf8(s)) {
            // Escaping the quote, the backslash and the newline keeps an event on one line and
            // lets Lex read the printed text back.
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    };
    const auto real = [](float f) {
        char buffer[32];
        // Six significant digits: 0.1f prints as 0.1. Floats that differ beyond that look the
        // same, also to Wait.
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
        return std::string(buffer);
    };
    const auto& v = value.value();
    if (std::holds_alternative<std::monostate>(v)) return "empty";
    if (const auto* x = std::get_if<std::int16_t>(&v)) return std::to_string(*x);
    if (const auto* x = std::get_if<std::int32_t>(&v)) return std::to_string(*x);
    if (const auto* x = std::get_if<std::uint8_t>(&v)) return std::to_string(*x);
    if (const auto* x = std::get_if<std::uint32_t>(&v)) return std::to_string(*x);
    if (const auto* x = std::get_if<float>(&v)) return real(*x);
    if (const auto* x = std::get_if<com::VariantBool>(&v)) return x->isTrue() ? "true" : "false";
    if (const auto* x = std::get_if<platform::UString>(&v)) return quote(*x);
    // Objects are not told apart, so waiting for an event with an object argument matches any
    // object that is not null.
    if (const auto* x = std::get_if<com::ComPtr<com::IDispatch>>(&v))
        return *x ? "object" : "nothing";
    if (std::holds_alternative<com::ErrorValue>(v)) return "missing";
    // Arrays are written as [1, 2], and an empty one as [].
    const auto list = [&](const auto& items, auto one) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + one(items[i]);
        return out + "]";
    };
    if (const auto* x = std::get_if<std::vector<std::int16_t>>(&v))
        return list(*x, [](std::int16_t n) { return std::to_string(n); });
    if (const auto* x = std::get_if<std::vector<std::int32_t>>(&v))
        return list(*x, [](std::int32_t n) { return std::to_string(n); });
    if (const auto* x = std::get_if<std::vector<float>>(&v)) return list(*x, real);
    if (const auto* x = std::get_if<std::vector<com::VariantBool>>(&v))
        return list(*x,
                    [](com::VariantBool b) { return std::string(b.isTrue() ? "true" : "false"); });
    if (const auto* x = std::get_if<std::vector<platform::UString>>(&v)) return list(*x, quote);
    return "record";
}

// Resolves a class name first in the described libraries and then in the registry, activates the
// class, and notes its interface and event source if they are described.
Interpreter::Value Interpreter::Create(const std::string& progId) {
    const auto sameName = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    std::string bare = progId;
    // The libraries are searched by the name without its version, so Foo.Bar.1 is looked up as
    // Foo.Bar. Just the ending .1 is cut, and the registry is asked for the name as written.
    if (bare.size() > 2 && bare.compare(bare.size() - 2, 2, ".1") == 0)
        bare.resize(bare.size() - 2);
    const com::CoClassInfo* coclass = nullptr;
    for (const auto* library : libraries_)
        for (const auto& c : library->coclasses)
            if (!c.progId.empty() && sameName(c.progId, bare)) coclass = &c;
    std::optional<com::Guid> clsid;
    if (coclass != nullptr) {
        clsid = coclass->clsid;
    } else {
        platform::Registry registry;
        std::string text;
        if (registry.readString(platform::RegHive::ClassesRoot, progId + "\\CLSID", "", text) ==
            platform::RegResult::Success)
            clsid = com::Guid::parse(text);
        if (clsid) {
            // The registry may lead to a described class under another name; finding it by its id
            // still gives the object an interface and an event source.
            for (const auto* library : libraries_)
                for (const auto& c : library->coclasses)
                    if (c.clsid == *clsid) coclass = &c;
        }
    }
    if (!clsid) throw Failure{"error: no class " + progId};
    com::ComPtr<com::IDispatch> object;
    com::clearErrorInfo();
    const HRESULT hr = activate_(*clsid, &object);
    // An activation that reports success but yields no object is treated as E_FAIL.
    if (com::failed(hr) || !object) throw Failure{CallFailure(com::failed(hr) ? hr : com::E_FAIL)};
    Value value{com::Variant(object)};
    // For a class without a description both fields stay null: calls search all interfaces, and
    // Advise refuses the object.
    if (coclass != nullptr) {
        value.iface = coclass->defaultInterface;
        value.source = coclass->source;
    }
    return value;
}

// Sets Lock on the locator, walks its connections from first to next, and prints a line for each
// and then the count. The members are called by name through CallOn, so a locator lacking one of
// them ends in the usual error.
void Interpreter::ListConnections(const std::string& objectName, const Value& type) {
    const auto it = names_.find(objectName);
    if (it == names_.end()) throw Failure{"error: " + objectName + " is not defined"};
    const Value locator = *it->second;
    CallOn(locator, objectName, "Lock", MemberKind::PropertyPut,
           {Value{com::Variant(com::VARIANT_TRUE)}});
    const auto text = [&](const Value& connection, const char* member) {
        return Format(CallOn(connection, "connection", member, MemberKind::PropertyGet, {}));
    };
    // Replaces a number by its enumerator's name in the given enumeration. A number without a name
    // is printed as it is, and a value that is not a 32-bit integer goes through the common
    // formatter.
    const auto enumerator = [&](const Value& connection, const char* member, const char* enumType) {
        const com::Variant value =
            CallOn(connection, "connection", member, MemberKind::PropertyGet, {}).variant;
        const auto* number = value.getIf<std::int32_t>();
        if (number == nullptr) return FormatVariant(value);
        for (const auto* library : libraries_)
            for (const auto& e : library->enums)
                if (e.name == enumType)
                    for (const auto& entry : e.values)
                        if (entry.value == *number) return std::string(entry.name);
        return std::to_string(*number);
    };
    int count = 0;
    Value connection =
        CallOn(locator, objectName, "GetFirstConnection", MemberKind::PropertyGet, {type});
    for (;;) {
        const auto* dispatch = connection.variant.getIf<com::ComPtr<com::IDispatch>>();
        // The list ends when a null object, or something that is no object, comes back.
        if (dispatch == nullptr || !*dispatch) break;
        Print("connection " + text(connection, "ConnectionString") + " " +
              enumerator(connection, "ConnectionType", "EVTConnectionType") + " " +
              enumerator(connection, "TypeID", "eObjectType") + " port " +
              text(connection, "Port") + " name " + text(connection, "Name") + " uid " +
              text(connection, "UID") + " inuse " + text(connection, "InUse") + " flags " +
              text(connection, "UnitFlags"));
        ++count;
        // The previous connection is passed along to say where to go on from; the loop keeps no
        // index of its own.
        connection = CallOn(locator, objectName, "GetNextConnection", MemberKind::PropertyGet,
                            {type, connection});
    }
    Print(std::to_string(count) + (count == 1 ? " connection" : " connections"));
}

// Connects a new sink to the object's event source. Each step runs just if the ones before it
// succeeded, so the error reported is that of the first step that failed.
void Interpreter::Advise(const std::string& objectName) {
    const auto it = names_.find(objectName);
    if (it == names_.end()) throw Failure{"error: " + objectName + " is not defined"};
    const Value& object = *it->second;
    const auto* dispatch = object.variant.getIf<com::ComPtr<com::IDispatch>>();
    if (dispatch == nullptr || !*dispatch)
        throw Failure{"error: " + objectName + " is not an object"};
    // The source is known from the class description, so an object whose class or interface is not
    // described has none.
    if (object.source == nullptr) throw Failure{"error: " + objectName + " has no event source"};
    com::ComPtr<com::IConnectionPointContainer> container;
    HRESULT hr = dispatch->as(&container);
    com::ComPtr<com::IConnectionPoint> point;
    if (com::succeeded(hr)) hr = container->FindConnectionPoint(object.source->iid, &point);
    com::ComPtr<com::ComObject<Sink>> sink;
    if (com::succeeded(hr)) hr = com::ComObject<Sink>::create(&sink);
    if (com::succeeded(hr)) {
        // The fields are set before Advise because events may arrive as soon as the sink is
        // connected, and Invoke uses them without a null check.
        sink->owner = this;
        sink->object = objectName;
        sink->source = object.source;
        sink->queue = queue_;
        std::uint32_t cookie = 0;
        hr = point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie);
    }
    if (com::failed(hr)) throw Failure{CallFailure(hr)};
    // Holds a reference to the sink for as long as the interpreter keeps its list.
    sinks_.push_back(com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(sink.get())));
}

// Looks first among events already printed but not yet waited for, then prints new ones from the
// queue until one matches or the time runs out.
void Interpreter::Wait(const std::string& name, const std::string& call, double seconds) {
    const auto matches = [&](const Event& event) {
        return call.empty() ? event.name == name : event.call == call;
    };
    // An event printed before this statement counts: the wait is for the next one after
    // the last wait.
    for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
        if (matches(*it)) {
            // The match is removed together with everything before it: with A, B, A pending,
            // waiting for B leaves the second A for the next wait.
            unclaimed_.erase(unclaimed_.begin(), it + 1);
            return;
        }
    }
    // None of the older events matched, so they are given up; a later wait starts from what
    // arrives after them.
    unclaimed_.clear();
    std::unique_lock lock(queue_->mutex);
    platform::Clock& clock = platform::Clock::current();
    // Worked out once, so events that do not match do not prolong the wait. Negative seconds count
    // as zero, which still lets events already queued match.
    const auto deadline = clock.deadlineAfter(std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0))));
    for (;;) {
        // Events passed over here are printed but not kept in unclaimed_, so a later wait cannot
        // claim them. Those behind the match stay queued for the next line.
        while (!queue_->events.empty()) {
            Event event = std::move(queue_->events.front());
            queue_->events.pop_front();
            Print(event.line);
            if (matches(event)) return;
        }
        // The condition guards against wake-ups without an event; false means that the deadline
        // passed with the queue still empty.
        if (!clock.waitUntil(lock, queue_->arrived, deadline,
                             [&] { return !queue_->events.empty(); })) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", seconds);
            throw Failure{"error: no event " + (call.empty() ? name : call) + " within " + text +
                          " s"};
        }
    }
}

// Prints queued events and moves them to unclaimed_, where the next Wait can still claim them. The
// line is printed before the move empties it. Sinks touch the queue but not unclaimed_, so the
// mutex is needed for the queue alone.
void Interpreter::PrintEvents() {
    std::lock_guard lock(queue_->mutex);
    while (!queue_->events.empty()) {
        Print(queue_->events.front().line);
        unclaimed_.push_back(std::move(queue_->events.front()));
        queue_->events.pop_front();
    }
}

void Interpreter::Print(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    // Flushed line by line so that a program reading the output through a pipe sees each result
    // when it happens.
    std::fflush(out_);
}

const com::InterfaceInfo* Interpreter::FindInterface(std::string_view name) const {
    for (const auto* library : libraries_)
        for (const auto* iface : library->interfaces)
            if (iface->name == name) return iface;
    return nullptr;
}

// Classes without an event source are skipped, so when several share a default interface, one that
// has events is found.
const com::CoClassInfo* Interpreter::FindCoClass(const com::InterfaceInfo* iface) const {
    if (iface == nullptr) return nullptr;
    for (const auto* library : libraries_)
        for (const auto& coclass : library->coclasses)
            if (coclass.defaultInterface == iface && coclass.source != nullptr) return &coclass;
    return nullptr;
}

// Names are compared exactly, including case, and the kind must match, as a getter and a put may
// share a name.
const com::MemberInfo* Interpreter::FindMember(const com::InterfaceInfo* iface,
                                               std::string_view name, MemberKind kind) const {
    const auto search = [&](const com::InterfaceInfo* start) -> const com::MemberInfo* {
        // The walk goes from the interface to its bases, so a member declared in the derived one
        // wins.
        for (const auto* level = start; level != nullptr; level = level->base)
            for (const auto& member : level->members)
                if (member.name == name && member.kind == kind) return &member;
        return nullptr;
    };
    // When the interface is known the answer is final, even if null; other interfaces are not
    // tried.
    if (iface != nullptr) return search(iface);
    // An object of unknown interface: the first interface that has the member.
    for (const auto* library : libraries_)
        for (const auto* candidate : library->interfaces)
            if (const auto* member = search(candidate)) return member;
    return nullptr;
}

// The enumerators of all libraries share one set of names and the first match wins. On false,
// value is left untouched.
bool Interpreter::FindEnumerator(std::string_view name, std::int32_t& value) const {
    for (const auto* library : libraries_)
        for (const auto& e : library->enums)
            for (const auto& enumerator : e.values)
                if (enumerator.name == name) {
                    value = enumerator.value;
                    return true;
                }
    return false;
}

}  // namespace tanductl
