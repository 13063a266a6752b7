/*
 * Reads and writes string values in the settings store, converting between the callers'
 * Windows-1252 and the store's UTF-8 by way of UTF-16. Both readers go through readString, which
 * puts the default into the buffer before asking the store, so a failed read still leaves a usable
 * text there.
 */
#include "server/core/service/RegistryHelpers.h"

#include <cstring>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Utf.h"

namespace {

std::string toStore(std::string_view text) {
    return platform::utf16ToUtf8(platform::decodeCp1252(text));
}

std::string fromStore(std::string_view text) {
    return platform::encodeCp1252(platform::utf8ToUtf16(text));
}

// The product key already ends in a backslash, so `subKey` is appended without a separator.
std::string productKey(std::string_view subKey) {
    return std::string(kProductKey) + toStore(subKey);
}

// Cuts to size - 1 bytes and always terminates: "abcdef" into 4 bytes gives "abc", and a null text
// gives an empty string. With no buffer or a zero size it writes nothing.
void copyBounded(const char* text, char* dest, std::size_t size) {
    if (dest == nullptr || size == 0) return;
    const std::size_t length = text != nullptr ? ::strnlen(text, size - 1) : 0;
    if (length > 0) std::memcpy(dest, text, length);
    dest[length] = '\0';
}

long readString(platform::RegHive hive, const std::string& key, std::string_view valueName,
                const char* defaultText, char* dest, std::size_t size) {
    copyBounded(defaultText, dest, size);
    std::string stored;
    platform::Registry registry;
    platform::RegResult result = registry.readString(hive, key, toStore(valueName), stored);
    if (result != platform::RegResult::Success) return static_cast<long>(result);
    // Lengths are checked after the conversion, in Windows-1252 bytes: an accented letter that
    // takes two bytes in the store counts as one here.
    const std::string text = fromStore(stored);
    // A longer value keeps the default rather than a cut-off text.
    if (text.size() > kMaxRegistryText || dest == nullptr || text.size() >= size) {
        return static_cast<long>(platform::RegResult::MoreData);
    }
    // The check above left room for the terminator, which the extra byte copies.
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

long readRegistryString(std::string_view subKey, std::string_view valueName,
                        const char* defaultText, char* dest, std::size_t size) {
    return readString(platform::RegHive::CurrentUser, productKey(subKey), valueName, defaultText,
                      dest, size);
}

long writeRegistryString(std::string_view subKey, std::string_view valueName,
                         std::string_view text) {
    platform::Registry registry;
    return static_cast<long>(registry.writeString(
        platform::RegHive::CurrentUser, productKey(subKey), toStore(valueName), toStore(text)));
}

long readClassesRootString(std::string_view key, std::string_view valueName,
                           const char* defaultText, char* dest, std::size_t size) {
    return readString(platform::RegHive::ClassesRoot, toStore(key), valueName, defaultText, dest,
                      size);
}
