#pragma once

// The row machinery lies beneath the blocks; the blocks name it as their own.
#include "server/rows/PropertyTable.h"

namespace blocks {
using namespace rows;
}  // namespace blocks
