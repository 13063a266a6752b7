/*
 * Turns a line-based text description of a simulated machine into a SimUsbWorld, in two passes.
 * parseWorld splits each line into tokens and has parseEntry make a typed entry of it, while one
 * Layout, shared by the lines, remembers the hubs and taken ports so far; buildWorld then replays
 * the entries in order. Since a hub is known only from its own line, a controller or hub must be
 * described before anything plugged into it. The helpers report trouble by throwing LineError,
 * which parseWorld turns into a numbered message, and loadWorldFile passes its errors through
 * printable.
 */
#include "sim/usb/WorldFile.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/files/WholeFile.h"
#include "platform/text/Utf.h"

namespace sim::usb {
namespace {

// Carries no line number, because the helpers don't know it; parseWorld adds it. It derives from
// no exception class, so a helper that throws it must be called inside parseWorld's try block.
struct LineError {
    std::string text;
};

// Splits at blanks outside quotes. The quotes stay in the token: name="Talvo 60" is one token with
// both marks, which text() strips later. Counting '\r' as a blank lets files with Windows line
// ends parse the same. A token is never an empty string, so callers may read its first character.
std::vector<std::string> tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false, inToken = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inToken = true;
            current += c;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inToken) tokens.push_back(current);
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (quoted) throw LineError{"unterminated quote"};
    if (inToken) tokens.push_back(current);
    return tokens;
}

// Takes decimal, or hexadecimal after 0x, and the whole text must be digits: "0x1F" gives 31,
// while "12a" and "-1" are refused. A bare "0x" is too short to count as a prefix, so it is read
// as decimal and fails at the 'x'.
std::uint32_t number(const std::string& key, const std::string& text, std::uint32_t max) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    // Wider than the result, so that 4294967296 is still read correctly and then refused by the
    // comparison with max, not cut to 0.
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > max)
        throw LineError{"bad value for " + key + ": '" + text + "'"};
    return static_cast<std::uint32_t>(value);
}

// The enclosing quotes are optional and one pair is removed. A quote left anywhere else is
// refused, so a text can't contain one.
std::u16string text(const std::string& key, const std::string& value) {
    std::string_view v = value;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.find('"') != std::string_view::npos) throw LineError{"bad text for " + key};
    return platform::utf8ToUtf16(v);
}

bool flag(const std::string& key, const std::string& value) {
    if (value == "yes") return true;
    if (value == "no") return false;
    throw LineError{"bad value for " + key + ": '" + value + "' (yes or no)"};
}

// "0.3.2" becomes controller 0 with ports {3, 2}. An empty part in the middle, as in "0..2", is
// refused by number().
PortAddress address(const std::string& value) {
    PortAddress at;
    std::vector<std::uint32_t> parts;
    std::stringstream stream(value);
    std::string part;
    while (std::getline(stream, part, '.')) parts.push_back(number("at", part, 255));
    // At least one port must follow the controller, so "0" alone is refused. getline yields no
    // empty part after a final dot, so "0.3." would pass as "0.3" without the second test; that
    // test reads back() only once two parts are known to exist.
    if (parts.size() < 2 || value.back() == '.') throw LineError{"bad address '" + value + "'"};
    at.controller = parts[0];
    at.ports.assign(parts.begin() + 1, parts.end());
    return at;
}

// The hubs and taken ports of the world described so far, to check addresses.
struct Layout {
    std::map<std::string, std::uint32_t> hubPorts;  // "0" or "0.3" -> number of ports
    std::set<std::string> taken;
    std::uint32_t controllers = 0;

    // Claims a port. For 0.3.2 the parent is "0.3", which must already be in hubPorts and have a
    // port 2; ports count from 1. A port holding a device is in taken but not in hubPorts, so
    // nothing can be plugged below it.
    void place(const PortAddress& at) {
        PortAddress parent = at;
        // Needs at least one port in the address, which address() guarantees.
        parent.ports.pop_back();
        auto hub = hubPorts.find(parent.text());
        if (hub == hubPorts.end()) throw LineError{"no hub at " + parent.text()};
        if (at.ports.back() < 1 || at.ports.back() > hub->second)
            throw LineError{"hub " + parent.text() + " has no port " +
                            std::to_string(at.ports.back())};
        // The insertion is check and claim in one: it fails when the address is already there.
        if (!taken.insert(at.text()).second) throw LineError{"port " + at.text() + " is taken"};
    }
};

// Makes the entry for one line. Keys that are not given leave the defaults of the entry's struct
// in place. It also updates the layout as it goes, so lines must be parsed once and in file order.
WorldDescription::Entry parseEntry(const std::string& kind,
                                   const std::map<std::string, std::string>& keys, Layout& layout) {
    std::set<std::string> allowed;
    // Answers null for an absent key, which keeps it apart from a key with an empty value. The
    // pointer leads into `keys`.
    auto get = [&](const std::string& key) -> const std::string* {
        auto found = keys.find(key);
        return found == keys.end() ? nullptr : &found->second;
    };
    // Each branch calls this before it reads a key, so a misspelt key is refused rather than
    // ignored. A new key must be added to the branch's list as well as read, or it is refused as
    // unknown.
    auto check = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) allowed.insert(n);
        for (const auto& [key, value] : keys)
            if (!allowed.count(key)) throw LineError{"unknown key '" + key + "' for " + kind};
    };
    // Call it once per entry: it claims the port, and a second call would find it taken.
    auto at = [&]() {
        const std::string* value = get("at");
        if (!value) throw LineError{kind + " needs at="};
        PortAddress where = address(*value);
        layout.place(where);
        return where;
    };
    if (kind == "controller") {
        check({"ports"});
        WorldDescription::Controller c;
        if (auto* v = get("ports")) c.ports = number("ports", *v, 127);
        if (c.ports == 0) throw LineError{"a controller needs ports"};
        // The first controller line becomes hub "0", the next "1". Addresses rely on buildWorld
        // adding the controllers to an empty world in this same order.
        layout.hubPorts[std::to_string(layout.controllers++)] = c.ports;
        return c;
    }
    if (kind == "hub") {
        check({"at", "ports", "vendor", "product"});
        WorldDescription::Hub h;
        h.at = at();
        if (auto* v = get("ports")) h.ports = number("ports", *v, 127);
        if (auto* v = get("vendor"))
            h.vendor = static_cast<std::uint16_t>(number("vendor", *v, 0xFFFF));
        if (auto* v = get("product"))
            h.product = static_cast<std::uint16_t>(number("product", *v, 0xFFFF));
        if (h.ports == 0) throw LineError{"a hub needs ports"};
        // From here on later lines can plug into this hub. The count is the default 4 when ports=
        // was not given.
        layout.hubPorts[h.at.text()] = h.ports;
        return h;
    }
    if (kind == "device") {
        check({"at", "vendor", "product", "bcd", "name", "interface"});
        WorldDescription::Device d;
        d.at = at();
        const std::string* vendor = get("vendor");
        const std::string* product = get("product");
        // Unlike a hub, a device must be given both numbers.
        if (!vendor || !product) throw LineError{"a device needs vendor= and product="};
        d.face.vendor = static_cast<std::uint16_t>(number("vendor", *vendor, 0xFFFF));
        d.face.product = static_cast<std::uint16_t>(number("product", *product, 0xFFFF));
        if (auto* v = get("bcd"))
            d.face.bcdDevice = static_cast<std::uint16_t>(number("bcd", *v, 0xFFFF));
        if (auto* v = get("name")) d.face.productText = text("name", *v);
        // A described device has exactly one interface; without interface= it keeps SimInterface's
        // own text.
        SimInterface only;
        if (auto* v = get("interface")) only.text = text("interface", *v);
        d.face.description = u"USB Device";
        d.face.interfaces = {only};
        return d;
    }
    if (kind == "speakerphone") {
        check({"at", "product", "bcd", "name", "interface", "firmware", "mode", "dfu-in-runtime",
               "download-bcd", "download-name", "download-interface", "attributes", "transfer-size",
               "bcd-after", "functional-length", "replug-when-asked", "dfu-error-at-block",
               "download-block-ms"});
        WorldDescription::Speakerphone s;
        s.at = at();
        SimSpeakerphone& p = s.setup;
        // Leaves the field as it is when the key is absent. The limit of 0xFFFF means the cast
        // loses nothing.
        auto u16 = [&](const char* key, std::uint16_t& field) {
            if (auto* v = get(key)) field = static_cast<std::uint16_t>(number(key, *v, 0xFFFF));
        };
        u16("product", p.product);
        u16("bcd", p.bcdDevice);
        u16("download-bcd", p.downloadBcd);
        u16("transfer-size", p.dfuTransferSize);
        u16("bcd-after", p.bcdAfterDownload);
        if (auto* v = get("name")) p.productText = text("name", *v);
        if (auto* v = get("interface")) p.interfaceText = text("interface", *v);
        if (auto* v = get("download-name")) p.downloadProductText = text("download-name", *v);
        if (auto* v = get("download-interface"))
            p.downloadInterfaceText = text("download-interface", *v);
        if (auto* v = get("firmware")) p.firmwareVersion = number("firmware", *v, 0xFFFFFFFF);
        if (auto* v = get("attributes"))
            p.dfuAttributes = static_cast<std::uint8_t>(number("attributes", *v, 0xFF));
        if (auto* v = get("dfu-in-runtime")) p.runtimeDfu = flag("dfu-in-runtime", *v);
        if (auto* v = get("replug-when-asked")) p.replugWhenAsked = flag("replug-when-asked", *v);
        if (auto* v = get("dfu-error-at-block"))
            p.dfuFaults.errorAtBlock = static_cast<int>(number("dfu-error-at-block", *v, 0xFFFF));
        if (auto* v = get("download-block-ms"))
            p.dfuFaults.downloadDelay = number("download-block-ms", *v, 60000);
        if (auto* v = get("functional-length")) {
            std::uint32_t length = number("functional-length", *v, 9);
            // number() has already refused anything above 9 with its general message; this catches
            // what is left, such as 8.
            if (length != 0 && length != 7 && length != 9)
                throw LineError{"bad value for functional-length: '" + *v + "' (0, 7 or 9)"};
            p.dfuFunctionalLength = static_cast<std::uint8_t>(length);
        }
        if (auto* v = get("mode")) {
            if (*v != "runtime" && *v != "download")
                throw LineError{"bad value for mode: '" + *v + "' (runtime or download)"};
            p.downloadMode = *v == "download";
        }
        return s;
    }
    // The os keyword doesn't get here, as parseWorld handles it itself.
    throw LineError{"unknown keyword '" + kind + "'"};
}

}  // namespace

// Stops at the first bad line and returns only its error; the entries gathered until then are
// dropped.
WorldParse parseWorld(std::string_view content) {
    WorldDescription world;
    Layout layout;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // With <= an empty text, or one ending in a newline, yields a last empty line, which is
    // skipped. After the final line start is size() + 1, so the loop ends even when a `continue`
    // jumps over the break below.
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        try {
            std::vector<std::string> tokens = tokenize(line);
            // Only a '#' that begins the line's first token makes a comment; further on it is part
            // of a token.
            if (tokens.empty() || tokens[0][0] == '#') continue;
            if (tokens[0] == "os") {
                if (tokens.size() != 2) throw LineError{"os takes one value: 2000, xp or 6.x"};
                world.os = sys::parseOsProfile(tokens[1]);
                if (!world.os) throw LineError{"unknown os '" + tokens[1] + "' (2000, xp or 6.x)"};
                continue;
            }
            std::map<std::string, std::string> keys;
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                // The first '=' divides key from value, so name="a=b" keeps its second one in the
                // value.
                std::size_t eq = tokens[i].find('=');
                if (eq == std::string::npos || eq == 0)
                    throw LineError{"expected key=value, found '" + tokens[i] + "'"};
                // emplace keeps the first value and answers false for a repeated key.
                if (!keys.emplace(tokens[i].substr(0, eq), tokens[i].substr(eq + 1)).second)
                    throw LineError{"key '" + tokens[i].substr(0, eq) + "' given twice"};
            }
            world.entries.push_back(parseEntry(tokens[0], keys, layout));
        } catch (const LineError& error) {
            return {std::nullopt, "line " + std::to_string(lineNumber) + ": " + error.text};
        }
        if (end == content.size()) break;
    }
    return {std::move(world), ""};
}

// The answers of the plug calls are not looked at: the ports were checked by parseWorld, and that
// check holds only if the world starts without controllers.
void buildWorld(SimUsbWorld& world, const WorldDescription& description) {
    for (const auto& entry : description.entries) {
        if (auto* c = std::get_if<WorldDescription::Controller>(&entry))
            world.addHostController(c->ports);
        else if (auto* h = std::get_if<WorldDescription::Hub>(&entry))
            world.plugHub(h->at, h->ports, h->vendor, h->product);
        else if (auto* d = std::get_if<WorldDescription::Device>(&entry))
            world.plugDevice(d->at, d->face);
        else if (auto* s = std::get_if<WorldDescription::Speakerphone>(&entry))
            world.plugSpeakerphone(s->at, s->setup);
    }
}

// Works through the bytes from left to right. A byte that begins no whole character is escaped
// alone and the scan goes on at the next one, so C3 followed by 'A' gives "\xC3A" with the letter
// kept.
std::string printable(std::string_view text) {
    std::string out;
    // The parameter is unsigned so that bytes from 0x80 up give table indices from 0 to 15: 0x1B
    // picks '1' and 'B'.
    const auto escape = [&](unsigned char c) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++at;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // A whole UTF-8 sequence of a character is kept; any other byte is escaped.
        const std::size_t length = c >= 0xF5   ? 0
                                   : c >= 0xF0 ? 4
                                   : c >= 0xE0 ? 3
                                   : c >= 0xC2 ? 2
                                               : 0;
        // The length test keeps the reads below inside the text: a lead byte of three at the
        // second-last position is escaped. Length 0 stands for stray continuation bytes and for
        // leads that UTF-8 never uses.
        bool whole = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; whole && i < length; ++i)
            whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (whole) {
            // Overlong three-byte forms, UTF-16 halves and code points past U+10FFFF
            // are no characters.
            const auto next = static_cast<unsigned char>(text[at + 1]);
            // The second byte decides: E0 80 80 is overlong, ED A0 80 would be U+D800, and F4 90
            // 80 80 would be U+110000.
            whole = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0) &&
                    !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
        }
        if (!whole) {
            escape(c);
            ++at;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

LoadedWorld loadWorldFile(const std::string& path) {
    // Whatever the file or its name holds, what is said of it is printable.
    const auto refuse = [&](const std::string& why) {
        return LoadedWorld{nullptr, std::nullopt, printable(path + ": " + why)};
    };
    // A folder, too, is refused: by its read.
    std::string text;
    if (const int error = platform::ReadWholeFile(path, text); error != 0)
        return refuse("cannot be read (" + platform::WholeFileErrorText(error) + ")");
    WorldParse parsed = parseWorld(text);
    if (!parsed.world) return refuse(parsed.error);
    // A world without a word of its own is likelier a wrong file than an empty machine.
    if (parsed.world->entries.empty() && !parsed.world->os)
        return refuse(text.find_first_not_of(" \t\r\n") == std::string::npos
                          ? "is empty"
                          : "describes nothing (it holds only comments)");
    // The world is made only after the whole description has passed, so a refused file starts
    // none.
    auto world = std::make_unique<SimUsbWorld>();
    buildWorld(*world, *parsed.world);
    // The world itself is not told the OS profile; it is handed on for the caller to apply. A file
    // with only an os line gets this far and gives a machine without controllers.
    return {std::move(world), parsed.world->os, ""};
}

LoadedWorld loadWorldFromEnvironment() {
    const char* path = std::getenv(kWorldFileVariable);
    // An unset and an empty variable count alike as no world asked for. The caller tells this from
    // a failed load by the empty error.
    if (!path || !*path) return {};
    return loadWorldFile(path);
}

}  // namespace sim::usb
