/*
 * Reads an archive of named, dated items into memory, from a file or from a block of bytes. Both
 * entry points clear the old content, wrap their input in a source that knows how many bytes are
 * left, and share one parser. A wrong or shortened layout gives false, while an invalid date or a
 * file that cannot be opened throws. In either case no items remain, so a caller sees a complete
 * archive or an empty one.
 */
#include "program/data/TArchive.h"

#include <cstring>
#include <string>
#include <system_error>

namespace data {
namespace fs = std::filesystem;

// Bytes to read, and how many are left.
class TArchive::Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t remaining() const = 0;
    // Reads exactly `size` bytes; false (having read nothing useful) when fewer are left.
    virtual bool read(std::uint8_t* into, std::size_t size) = 0;
};

// Borrows the archive's stream, so it must not outlive the call that created it. The count of
// bytes left starts from the file size and drops only after a full read.
class TArchive::FileSource final : public Source {
  public:
    FileSource(std::ifstream& file, std::uint64_t size) : file_(file), left_(size) {}
    std::uint64_t remaining() const override { return left_; }
    bool read(std::uint8_t* into, std::size_t size) override {
        if (size > left_) return false;
        if (size == 0) return true;
        file_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
        // Catches a file that has become shorter than the size measured before it was opened.
        if (static_cast<std::size_t>(file_.gcount()) != size) return false;
        left_ -= size;
        return true;
    }

  private:
    std::ifstream& file_;
    std::uint64_t left_;
};

// Walks over the caller's bytes without copying them. They need to last only until OpenData
// returns, since the items get their own copies.
class TArchive::MemorySource final : public Source {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t remaining() const override { return bytes_.size(); }
    bool read(std::uint8_t* into, std::size_t size) override {
        if (size > bytes_.size()) return false;
        if (size > 0) std::memcpy(into, bytes_.data(), size);
        // Dropping the bytes just read makes the span itself the record of what remains.
        bytes_ = bytes_.subspan(size);
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

TArchive::TArchive() = default;

TArchive::~TArchive() {
    Clear();
}

void TArchive::Clear() {
    items_.clear();
    if (file_.is_open()) file_.close();
    // An earlier failed read leaves error flags on the stream, so they are reset before it is used
    // again.
    file_.clear();
    open_ = false;
}

bool TArchive::Open(const fs::path& fileName) {
    Clear();
    std::error_code error;
    // The error-code form is used so that a missing file is thrown with this class's own message.
    const std::uint64_t size = fs::file_size(fileName, error);
    if (error) throw fs::filesystem_error("Cannot open file", fileName, error);
    file_.open(fileName, std::ios::binary);
    if (!file_.is_open()) {
        throw fs::filesystem_error("Cannot open file", fileName,
                                   std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    FileSource source(file_, size);
    if (!loadOrClear(source)) {
        // Items read before the fault are dropped here, because load() adds them one by one.
        Clear();
        return false;
    }
    open_ = true;
    return true;
}

bool TArchive::OpenData(std::span<const std::uint8_t> bytes) {
    Clear();
    MemorySource source(bytes);
    if (!loadOrClear(source)) {
        Clear();
        return false;
    }
    open_ = true;
    return true;
}

// Covers only the throwing case; after a false result the caller does the clearing.
bool TArchive::loadOrClear(Source& source) {
    try {
        return load(source);
    } catch (...) {
        Clear();
        throw;
    }
}

// Expects a 4-byte header, then for each item a length byte, the name, 12 bytes of fields and the
// data. Bytes after the last item are not looked at.
bool TArchive::load(Source& source) {
    std::uint8_t header[4];
    if (!source.read(header, sizeof header)) return false;
    if ((header[0] << 8 | header[1]) != kMagic) return false;
    // Two-byte numbers have the high byte first: 0x01 0x02 gives 258.
    const int count = header[2] << 8 | header[3];
    if (count > kMaxItems) return false;

    items_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint8_t length = 0;
        if (!source.read(&length, 1)) return false;
        // One length byte limits a name to 255 characters; a length of 0 gives an empty name.
        std::string name(length, '\0');
        if (!source.read(reinterpret_cast<std::uint8_t*>(name.data()), length)) return false;
        // unused, year (2), month, day, hour, minute, unused, size (4)
        std::uint8_t fields[12];
        if (!source.read(fields, sizeof fields)) return false;
        // The year takes two bytes, so 0x07 0xE8 gives 2024; fields[0] and fields[7] are skipped.
        const ArchiveDateTime dateTime{fields[1] << 8 | fields[2], fields[3], fields[4], fields[5],
                                       fields[6]};
        if (!dateTime.valid()) {
            throw ArchiveError("The firmware archive's item \"" + name + "\" has no valid date (" +
                               std::to_string(dateTime.year) + "-" +
                               std::to_string(dateTime.month) + "-" + std::to_string(dateTime.day) +
                               " " + std::to_string(dateTime.hour) + ":" +
                               std::to_string(dateTime.minute) + ").");
        }
        // The bytes are widened to unsigned first, because a top byte of 0x80 or more shifted by
        // 24 would not fit a signed int.
        const std::uint32_t size = std::uint32_t{fields[8]} << 24 | std::uint32_t{fields[9]} << 16 |
                                   std::uint32_t{fields[10]} << 8 | fields[11];
        // Checked before the buffer is created, so a wrong size cannot ask for up to 4 GB of
        // memory.
        if (size > source.remaining()) return false;
        std::vector<std::uint8_t> data(size);
        if (!source.read(data.data(), data.size())) return false;
        items_.push_back(
            std::make_unique<TArchiveItem>(std::move(name), dateTime, std::move(data)));
    }
    return true;
}

TArchiveItem* TArchive::FindItem(std::string_view name) {
    // Folds only A to Z, so other bytes in a name must match exactly, whatever the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& item : items_) {
        const std::string& candidate = item->Name();
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i) {
            same = lower(candidate[i]) == lower(name[i]);
        }
        // With duplicate names the first item in archive order is returned. The archive keeps
        // ownership, and the pointer is good only until the next Clear or Open.
        if (same) return item.get();
    }
    return nullptr;
}

}  // namespace data
