// Saves a unit's document under the name given on the command line and stops in the
// middle of the save: once the first piece of the new file is written it says "W" on
// its standard output and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "server/model/ConfigDocument.h"
#include "server/model/tests/TestBlocks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: model_save_child <document>\n");
        return 2;
    }
    CConfigDocument::SetWriteObserver([](std::size_t) {
        std::fputs("W", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    auto unit = model_test::make<model_test::TestUnit>();
    for (auto& mic : unit->mics) mic->SetGain(-700);
    const CConfigDocument::Result result =
        CConfigDocument::Save(*unit, platform::decodeCp1252(argv[1]));
    std::fprintf(stderr, "save ended: %s\n", result.message.c_str());
    return 1;
}
