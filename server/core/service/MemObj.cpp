/*
 * Files a byte block under a type and four keys and turns it into a flat little-endian record and
 * back. Write lays out header, data and sum; Read follows the same offsets, recomputes the sum
 * with CheckValue and changes the block only after its checks have passed. The matching methods
 * decide what a search hits, and honour the wildcard in the wanted keys but not in the stored
 * ones.
 */
#include "server/core/service/MemObj.h"

#include <algorithm>

namespace {

// Shifting the bytes out one by one keeps the layout independent of the host's byte order and of
// the alignment of `out`.
void putU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t getU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

CMemObj::CMemObj(std::uint32_t type, std::uint32_t key0, std::uint32_t key1, std::uint32_t key2,
                 std::uint32_t key3)
    : type_(type), keys_{key0, key1, key2, key3} {}

CMemObj::CMemObj(std::vector<std::uint8_t> data, std::uint32_t type, std::uint32_t key0,
                 std::uint32_t key1, std::uint32_t key2, std::uint32_t key3)
    : type_(type), keys_{key0, key1, key2, key3}, data_(std::move(data)) {}

void CMemObj::SetKeys(std::uint32_t key0, std::uint32_t key1, std::uint32_t key2,
                      std::uint32_t key3) {
    keys_ = {key0, key1, key2, key3};
}

void CMemObj::SetData(const std::uint8_t* data, std::size_t length) {
    if (!data) length = 0;
    data_.assign(data, data + length);
}

bool CMemObj::SameData(const CMemObj* other) const {
    return !other || other->data_ == data_;
}

bool CMemObj::Matches(std::uint32_t type, int skip, std::uint32_t key0, std::uint32_t key1,
                      std::uint32_t key2, std::uint32_t key3) const {
    if (type != type_) return false;
    const std::uint32_t wanted[4] = {key0, key1, key2, key3};
    // With skip 2 only keys 2 and 3 count. A negative skip compares all four, and 4 or more leaves
    // the type alone to decide.
    for (int i = std::max(skip, 0); i < 4; ++i) {
        if (wanted[i] != kAnyKey && wanted[i] != keys_[static_cast<std::size_t>(i)]) return false;
    }
    return true;
}

bool CMemObj::MatchesWithSubKey(std::uint32_t subKey, std::uint32_t type, int skip,
                                std::uint32_t key0, std::uint32_t key1, std::uint32_t key2,
                                std::uint32_t key3) const {
    // The sub key has no wildcard: kAnyKey here matches only a stored 0xFFFF.
    return subKey == subKey_ && Matches(type, skip, key0, key1, key2, key3);
}

std::uint32_t CMemObj::CheckValue(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    // The sum is unsigned and wraps modulo 2^32, alike when writing and reading; bytes FF 02 give
    // 257.
    for (std::uint8_t byte : data) sum += byte;
    return sum;
}

std::size_t CMemObj::Write(std::span<std::uint8_t> buffer) const {
    const std::size_t size = GetStreamSize();
    if (buffer.size() < size) return 0;
    std::uint8_t* out = buffer.data();
    putU32(out, type_);
    for (std::size_t i = 0; i < 4; ++i) putU32(out + 4 + 4 * i, keys_[i]);
    // With three data bytes the record takes 31: length at 20, data at 24, sum at 27.
    putU32(out + 20, static_cast<std::uint32_t>(data_.size()));
    std::copy(data_.begin(), data_.end(), out + kHeaderBytes);
    putU32(out + kHeaderBytes + data_.size(), CheckValue(data_));
    return size;
}

std::size_t CMemObj::Read(std::span<const std::uint8_t> buffer, bool withHeader) {
    // Without a header the input begins at the length field, so start is 20, the fixed part is 8
    // bytes and the data lies at 4. With one, these are 0, 28 and 24.
    const std::size_t start = withHeader ? 0 : kHeaderBytes - 4;
    const std::size_t fixed = kOverheadBytes - start;
    if (buffer.size() < fixed) return 0;
    const std::uint8_t* in = buffer.data();
    const std::uint64_t length = getU32(in + (kHeaderBytes - 4 - start));
    // Compared in 64 bits and before anything is allocated, so a hostile length
    // can neither wrap the bound nor make us reserve what the input does not hold.
    if (length > static_cast<std::uint64_t>(buffer.size() - fixed)) return 0;
    const std::size_t n = static_cast<std::size_t>(length);
    std::span<const std::uint8_t> data = buffer.subspan(kHeaderBytes - start, n);
    if (getU32(in + kHeaderBytes - start + n) != CheckValue(data)) return 0;

    if (withHeader) {
        type_ = getU32(in);
        for (std::size_t i = 0; i < 4; ++i) keys_[i] = getU32(in + 4 + 4 * i);
    }
    data_.assign(data.begin(), data.end());
    return fixed + n;
}
