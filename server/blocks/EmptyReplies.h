#pragma once

// The row machinery lies beneath the blocks; the blocks name it as their own.
#include "server/rows/EmptyReplies.h"

namespace blocks {
using namespace rows;
}  // namespace blocks
