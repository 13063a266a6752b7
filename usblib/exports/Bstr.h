#pragma once

#include <string>
#include <string_view>

namespace pendrel {

// The length-prefixed UTF-16 strings that cross the library's boundary: a 32-bit
// byte count, then the code units and a zero, allocated with malloc at the count;
// the string's pointer is just past the count.
char16_t* BstrAlloc(std::u16string_view text);
void BstrFree(char16_t* text);
// Read by the stored count; empty for null.
std::u16string BstrText(const char16_t* text);
// A zero-terminated wide string; empty for null.
std::u16string WideText(const char16_t* text);

// Allocated for the duration of a callback and freed after it.
class ScopedBstr {
  public:
    explicit ScopedBstr(std::u16string_view text) : text_(BstrAlloc(text)) {}
    ~ScopedBstr() { BstrFree(text_); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    char16_t* get() const { return text_; }

  private:
    char16_t* text_;
};

}  // namespace pendrel
