/*
 * Checks an archive item's date and time and hands out its data byte by byte, where reads past the
 * end give 0 instead of failing.
 */
#include "program/data/TArchiveItem.h"

namespace data {

bool ArchiveDateTime::valid() const {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month was checked above because month - 1 indexes kDays; February has 28 days in 1900
    // and 29 in 2000.
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= days;
}

TArchiveItem::TArchiveItem(std::string name, ArchiveDateTime dateTime,
                           std::vector<std::uint8_t> data)
    : name_(std::move(name)), dateTime_(dateTime), data_(std::move(data)) {}

std::uint8_t TArchiveItem::ReadByte() {
    if (EndOfData()) return 0;
    return data_[position_++];
}

std::uint32_t TArchiveItem::ReadLongWord() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= std::uint32_t{ReadByte()} << shift;
    }
    return value;
}

// Reverses the byte order: the bytes 00 00 05 87 arrive as 0x87050000 and become 0x587, which is
// 1415.
std::uint32_t LongWordFromBigEndian(std::uint32_t stored) {
    return (stored & 0xFFu) << 24 | (stored & 0xFF00u) << 8 | (stored >> 8 & 0xFF00u) |
           stored >> 24;
}

}  // namespace data
