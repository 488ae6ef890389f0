// The symbols a Linux plug-in module exports, read from its file: what a
// host's dynamic loader can bind to. Every read is bounds-checked.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora_test {

// One exported symbol. `type` is the ELF symbol type, such as STT_FUNC or STT_OBJECT, without the
// binding that shares its byte.
struct Export {
    std::string name;
    unsigned type;
};

// The defined, non-local symbols of the module's dynamic symbol table.
inline bool DynamicExports(const std::string& path, std::vector<Export>* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Subtracts instead of adding `at + n`, which could wrap for huge values from the file. With
    // 100 bytes, at 90 and n 20 fail because 20 > 10.
    auto fits = [&](uint64_t at, uint64_t n) { return at <= bytes.size() && n <= bytes.size() - at; };
    Elf64_Ehdr eh;
    // A file that cannot be opened leaves `bytes` empty and ends here too.
    if (!fits(0, sizeof eh)) return (*error = "not an ELF file: " + path), false;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
        return (*error = "not a 64-bit ELF file: " + path), false;
    }
    // The entry size must match because the table is copied whole into an array of Elf64_Shdr.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr))) {
        return (*error = "bad section table"), false;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), bytes.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    bool found = false;
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_DYNSYM) continue;
        found = true;
        // For a symbol table, sh_link is the index of the section holding its names.
        if (sh.sh_link >= sections.size() || !fits(sh.sh_offset, sh.sh_size)) {
            return (*error = "bad dynamic symbol table"), false;
        }
        const Elf64_Shdr& strtab = sections[sh.sh_link];
        if (!fits(strtab.sh_offset, strtab.sh_size)) return (*error = "bad string table"), false;
        // A trailing partial entry is ignored: at 24 bytes each, a size of 60 gives two symbols.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + sh.sh_offset + at, sizeof sym);
            // Undefined symbols are imports; the table's reserved first entry is dropped here as
            // well.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
            // Keeps the subtraction below from wrapping; strnlen then stops at the table's end if
            // a name has no terminator.
            if (sym.st_name >= strtab.sh_size) return (*error = "bad symbol name"), false;
            const char* name = bytes.data() + strtab.sh_offset + sym.st_name;
            out->push_back({std::string(name, strnlen(name, strtab.sh_size - sym.st_name)),
                            static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info))});
        }
    }
    // Entries are appended to `out`, so a failure partway leaves those already read.
    if (!found) return (*error = "no dynamic symbol table"), false;
    return true;
}

}  // namespace velmora_test
