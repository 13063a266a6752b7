/*
 * Holds one registry hive in memory and converts it to and from REGEDIT4 text. Keys live in one
 * sorted map under their full path, with the empty path as the root, and the tree exists only
 * through the order of those paths: a key is followed directly by its descendants. Finding subkeys
 * and erasing a tree are therefore walks over a contiguous run. Paths should go through
 * normalisePath before they are used as keys, as parse does. Names compare without regard to ASCII
 * case but keep the spelling they were first given.
 */
#include "platform/registry/RegHiveData.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kComment =
    "; Vantorel settings store. The text is UTF-8; in strings a backslash, a quote and\n"
    "; line breaks are escaped as \\\\, \\\", \\n and \\r. Written whole by the suite:\n"
    "; edit it only while no program of the suite runs.\n";

// Ranking the backslash lowest keeps a tree together. With its own code, 0x5C, the key "a b" would
// sort between "a" and "a\c", as a space is 0x20. Only A to Z are folded; the bytes of other UTF-8
// characters compare as they are.
unsigned char foldChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u == '\\') return 1;  // below every character a name may hold
    if (u >= 'A' && u <= 'Z') return static_cast<unsigned char>(u - 'A' + 'a');
    return u;
}

bool equalFolded(std::string_view a, std::string_view b) {
    // The sizes are compared first, because std::equal is given no end for b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldChar(x) == foldChar(y);
           });
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalFolded(text.substr(0, prefix.size()), prefix);
}

// The counterpart of readQuoted. Line breaks must be escaped, since parse splits the text into
// lines before it looks at quotes.
void appendEscaped(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

// Reads a quoted string starting at text[pos] == '"'; leaves pos after the quote.
bool readQuoted(std::string_view text, std::size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the string is not closed.
        if (++pos == text.size()) return false;
        switch (text[pos]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            // An unknown escape is refused rather than kept, so text this store would not write is
            // not silently altered.
            default:
                return false;
        }
    }
    return false;
}

bool parseHex32(std::string_view text, std::uint32_t& value) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot lose a digit.
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Each digit moves the earlier ones up by four bits: "2a" gives 2, then 32 + 10 = 42.
        value = (value << 4) | digit;
    }
    return true;
}

std::string_view trimRight(std::string_view s) {
    // Dropping '\r' lets files with CRLF line ends parse. Spaces inside a string are kept, as its
    // closing quote comes after them.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// Paths that differ only in ASCII case are equal here and so name the same key.
bool RegHiveData::PathLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return foldChar(x) < foldChar(y); });
}

// Drops empty parts, so \Foo\\Bar and Foo\Bar give the same key. A path of backslashes alone
// becomes the root. On false, `out` may hold the parts before the bad one.
bool RegHiveData::normalisePath(std::string_view path, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        for (char c : part) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and count as control characters.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        }
        if (!part.empty()) {
            if (!out.empty()) out += '\\';
            out += part;
        }
        pos = end + 1;
    }
    return true;
}

bool RegHiveData::hasKey(const std::string& path) const {
    // The root exists even when the map has no entry for it.
    return path.empty() || keys_.contains(path);
}

RegHiveData::Values& RegHiveData::createKey(const std::string& path) {
    // Parents first, so every ancestor exists as a key of its own.
    for (std::size_t pos = path.find('\\'); pos != std::string::npos;
         pos = path.find('\\', pos + 1)) {
        keys_.try_emplace(path.substr(0, pos));
    }
    // An existing key keeps its values, so this also serves as find-or-create.
    return keys_.try_emplace(path).first->second;
}

RegHiveData::Values* RegHiveData::findKey(const std::string& path) {
    auto it = keys_.find(path);
    return it == keys_.end() ? nullptr : &it->second;
}

bool RegHiveData::eraseTree(const std::string& path) {
    auto first = keys_.find(path);
    if (first == keys_.end()) return false;
    // The added backslash keeps "Foo" from taking "Foobar" with it. The root has an empty prefix,
    // which matches every key, so erasing it empties the map, its own entry included.
    const std::string prefix = path.empty() ? std::string() : path + '\\';
    auto last = std::next(first);
    while (last != keys_.end() && startsWithFolded(last->first, prefix)) ++last;
    keys_.erase(first, last);
    return true;
}

std::vector<std::string> RegHiveData::subKeys(const std::string& path) const {
    std::vector<std::string> names;
    const std::string prefix = path.empty() ? std::string() : path + '\\';
    // Starts at the first path not below the prefix and stops at the first that lacks it, as the
    // descendants lie side by side.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
        if (!startsWithFolded(it->first, prefix)) break;
        std::string_view rest = std::string_view(it->first).substr(prefix.size());
        // Under "Foo", the path Foo\Bar\Baz leaves Bar\Baz and is passed over; Bar is listed
        // through its own entry, which createKey makes. The empty rest is the root's own entry.
        if (!rest.empty() && rest.find('\\') == std::string_view::npos) {
            names.emplace_back(rest);
        }
    }
    return names;
}

RegValue* RegHiveData::findValue(Values& values, std::string_view name) {
    for (RegValue& value : values) {
        if (equalFolded(value.name, name)) return &value;
    }
    return nullptr;
}

void RegHiveData::setValue(Values& values, RegValue value) {
    if (RegValue* existing = findValue(values, value.name)) {
        value.name = existing->name;  // the first spelling stays, as in the registry
        *existing = std::move(value);
    } else {
        values.push_back(std::move(value));
    }
}

// Reads line by line, with `current` naming the key that following values belong to. The old
// content is dropped first, and on failure the keys read before the bad line remain, so use the
// data only after true.
bool RegHiveData::parse(std::string_view text, std::string_view hive, std::string& error) {
    keys_.clear();
    keys_.try_emplace(std::string());
    // Skips a UTF-8 byte order mark, which would otherwise make the header line differ.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    bool headerSeen = false;
    Values* current = nullptr;
    int lineNumber = 0;
    auto failAt = [&](const char* what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimRight(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so the number in an error matches
        // the file.
        ++lineNumber;
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != kHeader) return failAt("the file does not start with REGEDIT4");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            // Also catches a lone "[", for which the size minus 2 below would wrap around.
            if (line.back() != ']') return failAt("a key line does not end with ]");
            std::string_view name = line.substr(1, line.size() - 2);
            // The hive name must end where a path part ends: for a hive X\Soft, the key X\Software
            // is refused although it starts the same. The hive name alone is accepted and gives
            // the root.
            if (!startsWithFolded(name, hive) ||
                (name.size() > hive.size() && name[hive.size()] != '\\')) {
                return failAt("a key lies outside this hive");
            }
            std::string path;
            if (!normalisePath(name.substr(hive.size()), path)) {
                return failAt("a key name holds control characters");
            }
            // A key that appears twice continues with the values it already has.
            current = &createKey(path);
            continue;
        }
        if (current == nullptr) return failAt("a value comes before any key");
        RegValue value;
        std::size_t at = 0;
        // The name stays empty, which is how the default value is marked throughout.
        if (line.front() == '@') {
            at = 1;
        } else if (!readQuoted(line, at, value.name)) {
            return failAt("a value name is not a closed, escaped string");
        }
        if (at >= line.size() || line[at] != '=') return failAt("a value has no '='");
        std::string_view data = line.substr(at + 1);
        if (data.starts_with('"')) {
            std::size_t dataAt = 0;
            // Text after the closing quote is refused, so "a"b does not pass as a.
            if (!readQuoted(data, dataAt, value.text) || dataAt != data.size()) {
                return failAt("a string value is not a closed, escaped string");
            }
            value.type = RegType::String;
        } else if (data.starts_with("dword:")) {
            if (!parseHex32(data.substr(6), value.dword)) return failAt("a dword is not hex");
            value.type = RegType::Dword;
        } else {
            return failAt("a value has a type this store does not keep");
        }
        // When a name is repeated within a key, the later data wins.
        setValue(*current, std::move(value));
    }
    // Reached as well by a file that holds nothing but blank lines and comments.
    if (!headerSeen) {
        error = "the file is empty";
        return false;
    }
    return true;
}

// Writes what parse reads back, given the same hive name. The map's order puts parents before
// their subkeys, so equal content gives the same text apart from the order of values.
std::string RegHiveData::format(std::string_view hive) const {
    std::string out;
    out += kHeader;
    out += '\n';
    out += kComment;
    for (const auto& [path, values] : keys_) {
        // An empty root needs no section, as parse adds the root by itself.
        if (path.empty() && values.empty()) continue;
        out += "\n[";
        out += hive;
        if (!path.empty()) {
            out += '\\';
            out += path;
        }
        out += "]\n";
        // The default value first, then the others in the order they were made.
        auto emit = [&out](const RegValue& value) {
            if (value.name.empty()) {
                out += '@';
            } else {
                appendEscaped(out, value.name);
            }
            out += '=';
            if (value.type == RegType::Dword) {
                // "dword:" with eight digits and the terminator takes 15 characters.
                char hex[16];
                // Padded to eight digits: 42 is written as dword:0000002a.
                std::snprintf(hex, sizeof hex, "dword:%08x", value.dword);
                out += hex;
            } else {
                appendEscaped(out, value.text);
            }
            out += '\n';
        };
        // Two passes put the default value first without reordering the stored values.
        for (const RegValue& value : values) {
            if (value.name.empty()) emit(value);
        }
        for (const RegValue& value : values) {
            if (!value.name.empty()) emit(value);
        }
    }
    out += '\n';
    return out;
}

}  // namespace platform
