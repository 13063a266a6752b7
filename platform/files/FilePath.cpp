/*
 * Turns UTF-16 interface text into the UTF-8 bytes of a path, or into a sentence saying why it
 * cannot be one. The checks run from the characters to the single names to the whole path, and the
 * first that fails decides the refusal. The bytes are stored after the last check, so a refused
 * result holds none.
 */
#include "platform/files/FilePath.h"

#include "platform/text/Utf.h"

namespace platform {
namespace {

// A high surrogate must be followed at once by a low one: D83D DE00 passes, while D83D alone or
// DE00 first does not.
bool isWhole(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\0') return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::u16string quoted(std::u16string_view text) {
    return u"\"" + std::u16string(text) + u"\"";
}

}  // namespace

FilePath filePathOf(std::u16string_view text) {
    FilePath result;
    if (text.empty()) return result;
    if (!isWhole(text)) {
        // What cannot be shown is shown as U+FFFD, so the refusal still reads.
        std::u16string shown;
        for (const char16_t unit : text) shown += unit == u'\0' ? u'\uFFFD' : unit;
        result.refusal = u"The file name " + quoted(utf8ToUtf16(utf16ToUtf8(shown))) +
                         u" holds a character that no file name can hold.";
        return result;
    }
    std::string bytes = utf16ToUtf8(text);
    std::size_t start = 0;
    // Runs once more when start equals the size, which covers the empty piece after a trailing
    // slash.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('/', start);
        if (end == std::string::npos) end = bytes.size();
        // Counted in bytes, not characters: 128 letters of two bytes each make 256 and are
        // refused.
        if (end - start > kMaxNameBytes) {
            // The reason first: the name can be long enough to fill what shows it.
            result.refusal =
                u"A file or folder name can have at most " +
                utf8ToUtf16(std::to_string(kMaxNameBytes)) + u" bytes, and this one has " +
                utf8ToUtf16(std::to_string(end - start)) + u": " +
                quoted(utf8ToUtf16(std::string_view(bytes).substr(start, end - start)));
            return result;
        }
        start = end + 1;
    }
    if (bytes.size() > kMaxPathBytes) {
        result.refusal = u"A path can have at most " + utf8ToUtf16(std::to_string(kMaxPathBytes)) +
                         u" bytes, and this one has " + utf8ToUtf16(std::to_string(bytes.size())) +
                         u": " + quoted(text);
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace platform
