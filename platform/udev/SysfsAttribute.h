#pragma once

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

// Reading sysfs attributes, for both device machines: text ones through udev and
// binary ones (a device's descriptors) straight from the file.
namespace platform::udev::sysfs {

// The text of an attribute without its trailing newline; empty when it is missing.
inline std::string text(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    std::string result = value ? value : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

// A hexadecimal attribute of four digits at most, or nothing when it is missing or
// is not one.
inline std::optional<unsigned> hex16(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(value, &end, 16);
    while (end != nullptr && (*end == '\n' || *end == ' ')) ++end;
    if (errno != 0 || end == nullptr || *end != '\0' || number > 0xFFFF) return std::nullopt;
    return static_cast<unsigned>(number);
}

// The first `limit` bytes of a file (all of a smaller one); empty when it cannot be
// opened, what came before a read that failed. `error`, when given, gets the errno of
// the open or read that failed, else 0. sysfs gives an attribute whole in a few reads.
inline std::string fileHead(const std::string& path,
                            std::size_t limit = std::numeric_limits<std::size_t>::max(),
                            int* error = nullptr) {
    if (error != nullptr) *error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return {};
    }
    std::string bytes;
    constexpr std::size_t kChunk = 4096;
    while (bytes.size() < limit) {
        const std::size_t used = bytes.size();
        const std::size_t want = std::min(kChunk, limit - used);
        bytes.resize(used + want);
        const ssize_t got = ::read(fd, bytes.data() + used, want);
        if (got < 0 && errno == EINTR) {
            bytes.resize(used);
            continue;
        }
        if (got < 0 && error != nullptr) *error = errno;
        bytes.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got <= 0) break;
    }
    ::close(fd);
    return bytes;
}

// The whole of a file, as fileHead.
inline std::string wholeFile(const std::string& path, int* error = nullptr) {
    return fileHead(path, std::numeric_limits<std::size_t>::max(), error);
}

}  // namespace platform::udev::sysfs
