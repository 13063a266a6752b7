// Saves the hardware database named on the command line and stops in the middle of
// the save: after the first piece of the new file is written it says "W" on its
// standard output and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "updater/core/AHardwareDatabase.h"
#include "updater/core/AtomicFileWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: updater_save_child <hardware.xml>\n");
        return 2;
    }
    updater::AtomicFileWriter::SetWriteObserver([](std::size_t) {
        std::fputs("W", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    try {
        AHardwareDatabase database(argv[1]);
        AHardwareRecord record;
        record.type = u"Headset";
        record.manufacturer = u"Added";
        record.model = u"Interrupted";
        database.Add(record);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
