#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The resource library loader. The server runs without the library, on built-in
// texts, so every lookup takes a fallback that stays when the library or the
// string is missing.
class CResourceFile {
public:
    CResourceFile() = default;
    ~CResourceFile();
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    // Loads the library at `path`, freeing one loaded before. True on success.
    bool Load(const std::string& path);
    bool IsLoaded() const { return handle_ != nullptr; }

    // `text` gets `fallback` first, then string `id` cut to `size` - 1 bytes.
    // False when there is no library or no such string.
    bool LoadString(unsigned id, std::string& text, std::string_view fallback,
                    std::size_t size = 64) const;

    // String `id` read as a decimal number (leading blanks, a sign, digits up to the
    // first other character), or `fallback` when the string is missing.
    std::int32_t LoadNumber(unsigned id, std::int32_t fallback) const;

private:
    using LoadStringFunction = int (*)(int, unsigned, char*, int);

    void* handle_ = nullptr;
    LoadStringFunction loadString_ = nullptr;
};
