#pragma once

// Firmware archives for tests, laid out byte by byte as the ".rb" format has them.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace dialogs::test {

using Bytes = std::vector<std::uint8_t>;

// An image that starts with the magic "ZMBN" and the given bytes.
inline Bytes Image(const Bytes& rest) {
    Bytes image{'Z', 'M', 'B', 'N'};
    image.insert(image.end(), rest.begin(), rest.end());
    return image;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Item {
    std::string name;
    Bytes data;
};

// Magic 1415, the count, and each item's name, date (2026-03-14 09:26) and data.
inline Bytes Archive(const std::vector<Item>& items) {
    Bytes bytes{0x05, 0x87, 0x00, static_cast<std::uint8_t>(items.size())};
    for (const Item& item : items) {
        bytes.push_back(static_cast<std::uint8_t>(item.name.size()));
        bytes.insert(bytes.end(), item.name.begin(), item.name.end());
        const Bytes header{0, 0x07, 0xEA, 3, 14, 9, 26, 0};
        bytes.insert(bytes.end(), header.begin(), header.end());
        const auto size = static_cast<std::uint32_t>(item.data.size());
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(size >> shift));
        bytes.insert(bytes.end(), item.data.begin(), item.data.end());
    }
    return bytes;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dialogs::test
