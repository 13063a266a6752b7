// Opens documents of arbitrary bytes on a small unit tree: header, payload offset,
// record lengths and sums must hold against any input, and records that pass are
// loaded into the objects they name.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/model/ConfigDocument.h"
#include "server/model/tests/TestBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto unit = model_test::make<model_test::TestUnit>();
    CConfigDocument::OpenBytes(*unit, std::span(data, size), true);
    CConfigDocument::OpenBytes(*unit->mics[1], std::span(data, size), false);
    return 0;
}
