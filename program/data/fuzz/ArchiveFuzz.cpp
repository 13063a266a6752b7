// Firmware archives as a user might pick them: any bytes. An archive that opens is
// looked through the way the firmware loader does.
#include <cstddef>
#include <cstdint>
#include <span>

#include "program/data/TArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    data::TArchive archive;
    try {
        if (!archive.OpenData(std::span<const std::uint8_t>(data, size))) return 0;
    } catch (const data::ArchiveError&) {
        if (archive.Count() != 0 || archive.IsOpen()) __builtin_trap();
        return 0;
    }
    for (int i = 0; i < archive.Count(); ++i) {
        data::TArchiveItem& item = archive.Item(i);
        if (archive.FindItem(item.Name()) == nullptr) __builtin_trap();
        if (!item.DateTime().valid()) __builtin_trap();
        item.Rewind();
        std::size_t read = 0;
        while (!item.EndOfData()) {
            item.ReadByte();
            ++read;
        }
        if (read != item.Size()) __builtin_trap();
        item.Rewind();
        item.ReadLongWord();
    }
    archive.FindItem("config.xrw");
    return 0;
}
