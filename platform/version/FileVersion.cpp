/*
 * Finds the version numbers embedded in an ELF file by reading its section table directly. ElfFile
 * owns the descriptor and does bounded reads; readFileVersion goes from the ELF header to the
 * section table, then to the section names, then to the record. Each step depends on offsets taken
 * from the one before, so ranges are tested against the file size before they are used.
 * fileVersionText turns the outcome into text.
 */
#include "platform/version/FileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/version/VersionRecordLayout.h"

namespace platform {
namespace {

// Owns one descriptor for its lifetime. Copying is deleted because two owners would close the same
// descriptor twice.
class ElfFile {
  public:
    explicit ElfFile(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ElfFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Open, and a regular file (a folder opens but cannot be read).
    bool isReadable() const {
        struct stat info {};
        return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    }

    // Gives 0 when the file cannot be examined, so holds() then accepts nothing but an empty range
    // at offset 0.
    std::uint64_t size() const {
        struct stat info {};
        return fd_ >= 0 && ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    // Whether `size` bytes at `offset` lie inside the file.
    bool holds(std::uint64_t offset, std::uint64_t size) const {
        const std::uint64_t total = this->size();
        // The offset is tested first so that the unsigned subtraction cannot wrap. Adding offset
        // and size instead could overflow on a huge stated value and pass.
        return offset <= total && size <= total - offset;
    }

    // True when all `size` bytes at `offset` were read.
    bool readAt(std::uint64_t offset, void* out, std::size_t size) const {
        auto* bytes = static_cast<char*>(out);
        // pread may give fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; 0 means the file ended early and counts as failure.
        while (size > 0) {
            ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    int fd_;
};

// Works from the last byte to the first, whatever the host's byte order: the bytes 34 12 (hex)
// give 0x1234. `count` may be at most 8.
std::uint64_t little(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

struct Section {
    // An offset into the section that holds the names, not the text itself.
    std::uint32_t name;
    std::uint64_t offset;
    std::uint64_t size;
};

}  // namespace

FileVersionResult readFileVersion(const std::filesystem::path& file,
                                  std::array<std::uint16_t, 4>& parts) {
    // Cleared before the first return, so a caller sees four zeros for any result but Found.
    parts = {0, 0, 0, 0};
    ElfFile elf(file);
    if (!elf.isReadable()) return FileVersionResult::Unreadable;

    unsigned char header[64] = {};
    if (!elf.readAt(0, header, 16)) return FileVersionResult::NoRecord;  // too short for ELF
    // The literal is in two pieces because E is a hex digit and would otherwise be taken into the
    // \x escape.
    if (std::memcmp(header,
                    "\x7F"
                    "ELF",
                    4) != 0)
        return FileVersionResult::NoRecord;
    // Byte 4 is the ELF class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order, where 1 is
    // little-endian. The class decides the field offsets and widths used from here on.
    const bool wide = header[4] == 2;
    if ((header[4] != 1 && !wide) || header[5] != 1) return FileVersionResult::NoRecord;
    if (!elf.readAt(0, header, wide ? 64 : 52)) return FileVersionResult::Unreadable;

    const std::uint64_t tableOffset = wide ? little(header + 0x28, 8) : little(header + 0x20, 4);
    const auto entrySize = static_cast<std::size_t>(little(header + (wide ? 0x3A : 0x2E), 2));
    const auto count = static_cast<std::size_t>(little(header + (wide ? 0x3C : 0x30), 2));
    const auto namesIndex = static_cast<std::size_t>(little(header + (wide ? 0x3E : 0x32), 2));
    if (count == 0 || namesIndex >= count) return FileVersionResult::NoRecord;
    // Entries larger than the standard size are accepted, since the table is stepped through by
    // entrySize; smaller ones would make section() read past an entry.
    if (entrySize < (wide ? 64u : 40u)) return FileVersionResult::Unreadable;

    // Every size the header states is checked against the file before it is believed.
    if (!elf.holds(tableOffset, std::uint64_t{entrySize} * count)) {
        return FileVersionResult::Unreadable;
    }
    // Both factors come from 16-bit fields, so the product is below 2^32, and holds() has already
    // limited it to the file's size.
    std::vector<unsigned char> table(entrySize * count);
    if (!elf.readAt(tableOffset, table.data(), table.size())) return FileVersionResult::Unreadable;
    auto section = [&](std::size_t index) {
        const unsigned char* entry = table.data() + index * entrySize;
        return wide ? Section{static_cast<std::uint32_t>(little(entry, 4)), little(entry + 24, 8),
                              little(entry + 32, 8)}
                    : Section{static_cast<std::uint32_t>(little(entry, 4)), little(entry + 16, 4),
                              little(entry + 20, 4)};
    };

    const Section names = section(namesIndex);
    if (!elf.holds(names.offset, names.size)) return FileVersionResult::Unreadable;
    // The length includes the terminating zero, so a section whose name merely begins with the
    // wanted one does not match.
    constexpr std::string_view kWanted(kVersionRecordSection, sizeof kVersionRecordSection);
    for (std::size_t i = 0; i < count; ++i) {
        const Section candidate = section(i);
        // The name offset is tested before the subtraction so that it cannot wrap. Names too near
        // the end to hold the wanted one are passed over, not treated as errors.
        if (candidate.name > names.size || names.size - candidate.name < kWanted.size()) continue;
        char name[sizeof kVersionRecordSection];
        if (!elf.readAt(names.offset + candidate.name, name, sizeof name)) {
            return FileVersionResult::Unreadable;
        }
        if (std::string_view(name, sizeof name) != kWanted) continue;

        VersionRecordLayout record{};
        // A section with the right name but a short, out-of-range or wrongly tagged record ends
        // the search as Unreadable. The 8 bytes compared include the tag's terminating zero.
        if (candidate.size < sizeof record || !elf.holds(candidate.offset, candidate.size) ||
            !elf.readAt(candidate.offset, &record, sizeof record) ||
            std::memcmp(record.tag, "VTVERS1", 8) != 0) {
            return FileVersionResult::Unreadable;
        }
        for (std::size_t part = 0; part < 4; ++part) {
            parts[part] = static_cast<std::uint16_t>(
                little(reinterpret_cast<const unsigned char*>(&record.parts[part]), 2));
        }
        return FileVersionResult::Found;
    }
    return FileVersionResult::NoRecord;
}

std::string fileVersionText(const std::filesystem::path& file) {
    std::array<std::uint16_t, 4> parts{};
    if (readFileVersion(file, parts) == FileVersionResult::Unreadable) return std::string();
    return std::to_string(parts[0]) + '.' + std::to_string(parts[1]) + '.' +
           std::to_string(parts[2]) + '.' + std::to_string(parts[3]);
}

}  // namespace platform
