/*
 * Lays out a Microsoft cabinet file in memory, byte by byte. The member contents are joined into
 * one stream and cut into blocks, the file table is built beside them, and only then are the
 * header's offsets and total size known and the parts joined in order.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::usb {

struct CabinetMember {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Appends the low `size` bytes of `value`, lowest first: 0x3A21 with size 2 gives 21 3A. Size must
// not exceed 4, the width of the value.
inline void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A cabinet (a firmware or database package) with one uncompressed folder, written
// by hand; its set id is the package's version.
inline std::vector<std::uint8_t> makeCabinet(const std::vector<CabinetMember>& members,
                                             std::uint16_t setId) {
    std::vector<std::uint8_t> data;
    for (const CabinetMember& m : members) data.insert(data.end(), m.bytes.begin(), m.bytes.end());
    std::vector<std::vector<std::uint8_t>> blocks;
    // Blocks ignore member borders: 40000 joined bytes give blocks of 32768 and 7232. With no
    // bytes there are no blocks.
    for (std::size_t at = 0; at < data.size(); at += 32768)
        blocks.emplace_back(data.begin() + at, data.begin() + std::min(data.size(), at + 32768));
    std::vector<std::uint8_t> files;
    // Position of the member within the joined stream, not within the cabinet.
    std::uint32_t offset = 0;
    for (const CabinetMember& m : members) {
        putLittle(files, static_cast<std::uint32_t>(m.bytes.size()), 4);
        putLittle(files, offset, 4);
        putLittle(files, 0, 2);       // folder 0
        putLittle(files, 0x3A21, 2);  // date
        putLittle(files, 0x6000, 2);  // time
        putLittle(files, 0x20, 2);    // archive attribute
        files.insert(files.end(), m.name.begin(), m.name.end());
        files.push_back(0);
        offset += static_cast<std::uint32_t>(m.bytes.size());
    }
    // The fixed header takes 36 bytes and the single folder record 8, so the writes below must
    // keep adding up to 44. One 3-byte member named "a.bin" has a 22-byte table entry, so dataAt
    // is 66 and total is 66 + 8 + 3 = 77.
    const std::uint32_t filesAt = 36 + 8;
    const std::uint32_t dataAt = filesAt + static_cast<std::uint32_t>(files.size());
    std::uint32_t total = dataAt;
    for (const auto& b : blocks) total += 8 + static_cast<std::uint32_t>(b.size());
    std::vector<std::uint8_t> cab = {'M', 'S', 'C', 'F'};
    putLittle(cab, 0, 4);
    putLittle(cab, total, 4);
    putLittle(cab, 0, 4);
    putLittle(cab, filesAt, 4);
    putLittle(cab, 0, 4);
    cab.push_back(3);
    cab.push_back(1);
    putLittle(cab, 1, 2);
    putLittle(cab, static_cast<std::uint32_t>(members.size()), 2);
    putLittle(cab, 0, 2);
    putLittle(cab, setId, 2);
    putLittle(cab, 0, 2);
    putLittle(cab, dataAt, 4);  // folder: first data block, block count, no compression
    putLittle(cab, static_cast<std::uint32_t>(blocks.size()), 2);
    putLittle(cab, 0, 2);
    cab.insert(cab.end(), files.begin(), files.end());
    for (const auto& b : blocks) {
        putLittle(cab, 0, 4);  // no checksum
        // Stored and unpacked sizes are equal because nothing is compressed.
        putLittle(cab, static_cast<std::uint32_t>(b.size()), 2);
        putLittle(cab, static_cast<std::uint32_t>(b.size()), 2);
        cab.insert(cab.end(), b.begin(), b.end());
    }
    return cab;
}

}  // namespace sim::usb
