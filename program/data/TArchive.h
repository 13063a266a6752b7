#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "program/data/TArchiveItem.h"

namespace data {

// An archive whose contents cannot be taken at all: an item's date that is no
// calendar date.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A unit firmware archive (".rb"): a big-endian header (magic 1415, item count of
// at most 256) followed by the items, each a name, a date and time and the image.
// Every length and size is checked against the bytes the file has left before
// anything is allocated or read, so a damaged file is refused, never believed.
class TArchive {
  public:
    static constexpr std::uint16_t kMagic = 1415;
    static constexpr int kMaxItems = 256;

    TArchive();
    ~TArchive();
    TArchive(const TArchive&) = delete;
    TArchive& operator=(const TArchive&) = delete;

    // Reads the whole archive. False, with the archive empty again, for a wrong magic,
    // too many items or a short file. An item whose date or time is no calendar value
    // throws ArchiveError, and one that cannot be opened
    // std::filesystem::filesystem_error; the archive is empty again after either.
    bool Open(const std::filesystem::path& fileName);
    // The same over bytes in memory (ArchiveError as above).
    bool OpenData(std::span<const std::uint8_t> bytes);
    // True after a successful Open until Clear.
    bool IsOpen() const { return open_; }

    // The first item, in file order, whose name equals `name` ignoring letter case.
    TArchiveItem* FindItem(std::string_view name);
    int Count() const { return static_cast<int>(items_.size()); }
    TArchiveItem& Item(int index) { return *items_.at(static_cast<std::size_t>(index)); }

    // Frees the items and closes the file.
    void Clear();

  private:
    class Source;
    class FileSource;
    class MemorySource;
    bool load(Source& source);
    bool loadOrClear(Source& source);

    std::vector<std::unique_ptr<TArchiveItem>> items_;
    std::ifstream file_;
    bool open_ = false;
};

}  // namespace data
