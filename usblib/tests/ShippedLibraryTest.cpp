// What ships is libPendrel.so alone: it carries no simulator, neither linked in nor
// needed. Read from the built file, as the dynamic loader and a packager see it.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ElfNames {
    std::vector<std::string> needed;
    std::vector<std::string> symbols;   // of the symbol table and the dynamic one
    std::vector<std::string> exported;  // defined in the dynamic symbol table
    bool hasSymbolTable = false;
    std::string error;
};

// The names of a 64-bit ELF file's needed libraries and symbols, every offset checked
// against the file.
ElfNames readElfNames(const std::string& path) {
    ElfNames names;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    auto fits = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    Elf64_Ehdr header{};
    if (!fits(0, sizeof header)) return {.error = path + ": too short for an ELF header"};
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)))
        return {.error = path + ": not a 64-bit ELF file with its section table"};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));
    auto stringAt = [&](const Elf64_Shdr& table, std::uint64_t offset) -> std::string {
        if (offset >= table.sh_size || !fits(table.sh_offset, table.sh_size)) return {};
        const char* start = bytes.data() + table.sh_offset + offset;
        return std::string(start, strnlen(start, table.sh_size - offset));
    };
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size() || !fits(section.sh_offset, section.sh_size))
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_SYMTAB || section.sh_type == SHT_DYNSYM) {
            names.hasSymbolTable |= section.sh_type == SHT_SYMTAB;
            for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol{};
                std::memcpy(&symbol, bytes.data() + section.sh_offset + at, sizeof symbol);
                names.symbols.push_back(stringAt(strings, symbol.st_name));
                if (section.sh_type == SHT_DYNSYM && symbol.st_shndx != SHN_UNDEF &&
                    ELF64_ST_BIND(symbol.st_info) != STB_LOCAL && symbol.st_name != 0)
                    names.exported.push_back(names.symbols.back());
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size;
                 at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry{};
                std::memcpy(&entry, bytes.data() + section.sh_offset + at, sizeof entry);
                if (entry.d_tag == DT_NEEDED)
                    names.needed.push_back(stringAt(strings, entry.d_un.d_val));
            }
        }
    }
    return names;
}

TEST(ShippedLibrary, CarriesNoSimulatorAndNeedsNone) {
    const ElfNames names = readElfNames(PENDREL_LIBRARY);
    ASSERT_TRUE(names.error.empty()) << names.error;
    // Without its symbol table the file could hide what it carries.
    ASSERT_TRUE(names.hasSymbolTable);
    ASSERT_FALSE(names.needed.empty());
    for (const std::string& library : names.needed) {
        EXPECT_EQ(library.find("World"), std::string::npos) << library;
        EXPECT_EQ(library.find("sim"), std::string::npos) << library;
    }
    // The simulator's code is in namespace sim::usb; its files are named Sim*.
    std::vector<std::string> simulator;
    for (const std::string& symbol : names.symbols)
        if (symbol.find("3sim3usb") != std::string::npos ||
            symbol.find("SimUsbWorld") != std::string::npos ||
            symbol.find("WorldFile") != std::string::npos)
            simulator.push_back(symbol);
    EXPECT_TRUE(simulator.empty())
        << simulator.size() << " symbols of the simulator, such as " << simulator.front();
}

// The module holds the world and shows only the function that makes it.
TEST(ShippedLibrary, TheWorldModuleShowsOnlyItsEntry) {
    const ElfNames names = readElfNames(PENDREL_WORLD_MODULE);
    ASSERT_TRUE(names.error.empty()) << names.error;
    EXPECT_EQ(names.exported, std::vector<std::string>{"PendrelWorldMake"});
    EXPECT_TRUE(std::any_of(
        names.symbols.begin(), names.symbols.end(),
        [](const std::string& symbol) { return symbol.find("3sim3usb") != std::string::npos; }));
}

}  // namespace
