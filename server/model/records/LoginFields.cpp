/*
 * Exchanges the halves of login characters in place and fills a new record's login fields in that
 * form.
 */
#include "server/model/records/LoginFields.h"

#include <cstring>

std::size_t SwapNibbles(char* text) {
    if (!text) return 0;
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        // Unsigned, so the right shift brings in zeros: 0x81 becomes 0x18, where a sign-extended
        // value would give 0xF8.
        const auto byte = static_cast<unsigned char>(text[length]);
        text[length] = static_cast<char>(((byte & 0x0F) << 4) | (byte >> 4));
    }
    return length;
}

void SwapLabelChars(char* /*label*/, std::size_t /*length*/) {}

void InitLoginFields(char (&user)[kLoginFieldSize], char (&password)[kLoginFieldSize]) {
    std::memset(user, 0, kLoginFieldSize);
    std::memset(password, 0, kLoginFieldSize);
    std::strcpy(user, "vantorel");
    std::strcpy(password, "wobnikel");
    SwapNibbles(user);
    SwapNibbles(password);
}
