#pragma once

// The row machinery lies beneath the blocks; the blocks name it as their own.
#include "server/rows/RecordDescriptor.h"

namespace blocks {
using namespace rows;
}  // namespace blocks
