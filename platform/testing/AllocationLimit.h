#pragma once

// Under AddressSanitizer an allocation beyond this bound ends the test program, so a
// reader that believes a size field instead of the bytes left fails loudly. Include this
// from exactly one source of a test program: it defines the sanitizer's default options.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256";
}
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256";
}
#endif
#endif
