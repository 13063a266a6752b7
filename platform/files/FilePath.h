#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most a path and one of its names may hold, in bytes (the kernel's limits, the
// path's terminator not counted).
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxNameBytes = 255;

// A path given as interface text (UTF-16), as the file system names it: its UTF-8
// bytes, whole. A path is never cut or altered to fit: one that cannot be taken as
// it stands is refused, and the refusal names it.
struct FilePath {
    std::string bytes;       // empty for no text or a refused one
    std::u16string refusal;  // why the text names no file; empty when it was taken
    bool taken() const { return !bytes.empty(); }
};

// Refuses a U+0000 or a half of a surrogate pair (no file name holds either), a
// name of more than kMaxNameBytes and a path of more than kMaxPathBytes. An empty
// text gives an empty path and no refusal: callers say themselves that a name is
// missing.
FilePath filePathOf(std::u16string_view text);

}  // namespace platform
