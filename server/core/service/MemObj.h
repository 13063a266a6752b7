#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A keyed data block: bytes filed under a type and four keys, with an extra sub
// key that only the sub-key search compares. Serialised (little-endian) as
//   type, key 0..3, length n, n data bytes, 32-bit sum of the data bytes.
class CMemObj {
  public:
    static constexpr std::size_t kHeaderBytes = 24;  // type, four keys, length
    static constexpr std::size_t kOverheadBytes = kHeaderBytes + 4;
    // A search key of this value matches any stored key.
    static constexpr std::uint32_t kAnyKey = 0xFFFF;

    CMemObj() = default;
    CMemObj(std::uint32_t type, std::uint32_t key0, std::uint32_t key1, std::uint32_t key2,
            std::uint32_t key3);
    CMemObj(std::vector<std::uint8_t> data, std::uint32_t type, std::uint32_t key0,
            std::uint32_t key1, std::uint32_t key2, std::uint32_t key3);
    virtual ~CMemObj() = default;

    CMemObj(const CMemObj&) = default;
    CMemObj& operator=(const CMemObj&) = default;

    void SetKeys(std::uint32_t key0, std::uint32_t key1, std::uint32_t key2, std::uint32_t key3);
    void SetSubKey(std::uint32_t subKey) { subKey_ = subKey; }
    void SetType(std::uint32_t type) { type_ = type; }

    // Takes the buffer over, dropping the old data.
    void AttachData(std::vector<std::uint8_t> data) { data_ = std::move(data); }
    // Copies `length` bytes; no buffer gives no data.
    void SetData(const std::uint8_t* data, std::size_t length);

    // True when `other` is missing or holds the same bytes.
    bool SameData(const CMemObj* other) const;

    // Types must be equal; key i is compared only when i >= skip, and a given key of
    // kAnyKey matches anything.
    bool Matches(std::uint32_t type, int skip, std::uint32_t key0, std::uint32_t key1,
                 std::uint32_t key2, std::uint32_t key3) const;
    bool MatchesWithSubKey(std::uint32_t subKey, std::uint32_t type, int skip, std::uint32_t key0,
                           std::uint32_t key1, std::uint32_t key2, std::uint32_t key3) const;

    std::size_t GetStreamSize() const { return data_.size() + kOverheadBytes; }
    // Bytes written, or 0 when the buffer is smaller than GetStreamSize().
    std::size_t Write(std::span<std::uint8_t> buffer) const;
    // Reads one serialised block, with its header or, for a block whose type and
    // keys are already set, from the length field on. Returns the bytes consumed,
    // or 0 (the block unchanged) when the input is short or the check value is wrong.
    std::size_t Read(std::span<const std::uint8_t> buffer, bool withHeader = true);

    std::uint32_t GetType() const { return type_; }
    std::uint32_t GetSubKey() const { return subKey_; }
    std::uint32_t GetKey(std::size_t index) const { return keys_.at(index); }
    std::size_t GetLength() const { return data_.size(); }
    const std::vector<std::uint8_t>& GetData() const { return data_; }

    static std::uint32_t CheckValue(std::span<const std::uint8_t> data);

  private:
    std::uint32_t type_ = 0;
    std::uint32_t subKey_ = 0;
    std::array<std::uint32_t, 4> keys_{};
    std::vector<std::uint8_t> data_;
};
