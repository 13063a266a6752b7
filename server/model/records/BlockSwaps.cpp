/*
 * Converts byte blocks in place and tests one for its size; a null block is left alone or refused,
 * and the caller vouches for the length.
 */
#include "server/model/records/BlockSwaps.h"

#include <cstring>

#include "server/model/records/RecordByteOrder.h"

void SwapSevenByteBlock(std::uint8_t* block) {
    if (!block) return;
    SwapWordAt(block + 1);
    SwapWordAt(block + 3);
    SwapWordAt(block + 5);
}

bool HasRecordSize71(const std::uint8_t* block) {
    if (!block) return false;
    std::uint32_t size;
    std::memcpy(&size, block, sizeof size);
    return size == kRecordSize71;
}

void SwapLongPair(std::uint8_t* block) {
    if (!block) return;
    SwapLongAt(block);
    SwapLongAt(block + 4);
}
