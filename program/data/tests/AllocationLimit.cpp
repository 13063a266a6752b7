// This test program refuses allocations past a bound under AddressSanitizer.
#include "platform/testing/AllocationLimit.h"
