#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace data {

// The date and time of an archive item, to the minute (seconds are 0).
struct ArchiveDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;

    // Whether the fields form a calendar date (years 1 to 9999) and a time of day.
    bool valid() const;
    friend bool operator==(const ArchiveDateTime&, const ArchiveDateTime&) = default;
};

// One named firmware image of an archive, its data in memory with a read position.
class TArchiveItem {
  public:
    TArchiveItem(std::string name, ArchiveDateTime dateTime, std::vector<std::uint8_t> data);

    // The name's bytes as stored (8-bit characters).
    const std::string& Name() const { return name_; }
    const ArchiveDateTime& DateTime() const { return dateTime_; }
    std::size_t Size() const { return data_.size(); }

    void Rewind() { position_ = 0; }
    // The next data byte; 0 once the data has ended.
    std::uint8_t ReadByte();
    // The next four data bytes as stored (their first byte lowest); bytes past the
    // end read as 0. Callers convert from big-endian with LongWordFromBigEndian.
    std::uint32_t ReadLongWord();
    bool EndOfData() const { return position_ >= data_.size(); }

  private:
    std::string name_;
    ArchiveDateTime dateTime_;
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

// A value ReadLongWord gave, read as the big-endian number its bytes spell.
std::uint32_t LongWordFromBigEndian(std::uint32_t stored);

}  // namespace data
