/*
 * Opens a shared library at run time and reads strings from it through one exported function. Load
 * sets the handle and the function pointer together, or leaves both null; LoadString relies on
 * that pointer, and LoadNumber parses what LoadString returns.
 */
#include "server/core/service/ResourceFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "resources/quoril/Quoril.h"

CResourceFile::~CResourceFile() {
    if (handle_) dlclose(handle_);
}

bool CResourceFile::Load(const std::string& path) {
    // The old library goes first, so a failed load leaves none loaded. The function pointer leads
    // into that library and must be cleared with it.
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
        loadString_ = nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto function = reinterpret_cast<LoadStringFunction>(dlsym(handle, "QuorilLoadString"));
    if (!function) {
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    loadString_ = function;
    return true;
}

bool CResourceFile::LoadString(unsigned id, std::string& text, std::string_view fallback,
                               std::size_t size) const {
    // Set before any check, so each failure path leaves the fallback, cut like a loaded string:
    // size 64 keeps 63 bytes.
    text.assign(fallback.substr(0, size > 0 ? size - 1 : 0));
    if (!loadString_ || size == 0) return false;
    std::vector<char> buffer(size);
    int capped = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
    if (loadString_(QuorilServerTable, id, buffer.data(), capped) < 0) return false;
    text.assign(buffer.data());
    return true;
}

std::int32_t CResourceFile::LoadNumber(unsigned id, std::int32_t fallback) const {
    std::string text;
    // A string that exists but has no digits gives 0, not the fallback; "  -12kg" gives -12.
    if (!LoadString(id, text, "", 64)) return fallback;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps the 64-bit value from overflowing on long digit runs; the clamp then
        // turns 99999999999 into 2147483647.
        if (value > std::numeric_limits<std::uint32_t>::max()) break;  // saturate below
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}
