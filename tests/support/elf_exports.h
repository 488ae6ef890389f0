// What a Linux plug-in module shows a host's dynamic loader, read from its
// file: the symbols it exports, and the shared libraries it needs loaded
// with it. Every read is bounds-checked.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora_test {

// A 64-bit ELF file's bytes and section headers.
struct ElfFile {
    std::vector<char> bytes;
    std::vector<Elf64_Shdr> sections;
    bool Fits(uint64_t at, uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    // The NUL-ended name at `offset` of string table `table`, or false.
    bool Name(const Elf64_Shdr& table, uint64_t offset, std::string* name) const {
        if (offset >= table.sh_size) return false;
        const char* at = bytes.data() + table.sh_offset + offset;
        *name = std::string(at, strnlen(at, table.sh_size - offset));
        return true;
    }
};

inline bool ReadElf(const std::string& path, ElfFile* elf, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    elf->bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    if (!elf->Fits(0, sizeof eh)) return (*error = "not an ELF file: " + path), false;
    std::memcpy(&eh, elf->bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
        return (*error = "not a 64-bit ELF file: " + path), false;
    }
    if (eh.e_shentsize != sizeof(Elf64_Shdr) ||
        !elf->Fits(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr))) {
        return (*error = "bad section table"), false;
    }
    elf->sections.resize(eh.e_shnum);
    std::memcpy(elf->sections.data(), elf->bytes.data() + eh.e_shoff,
                eh.e_shnum * sizeof(Elf64_Shdr));
    return true;
}

// The section `sh` links to (its string table), checked to lie in the file
// as `sh` itself must.
inline const Elf64_Shdr* LinkedTable(const ElfFile& elf, const Elf64_Shdr& sh) {
    if (sh.sh_link >= elf.sections.size() || !elf.Fits(sh.sh_offset, sh.sh_size)) return nullptr;
    const Elf64_Shdr& table = elf.sections[sh.sh_link];
    return elf.Fits(table.sh_offset, table.sh_size) ? &table : nullptr;
}

// One exported symbol. `type` is the ELF symbol type, such as STT_FUNC or STT_OBJECT, without the
// binding that shares its byte.
struct Export {
    std::string name;
    unsigned type;
};

// The defined, non-local symbols of the module's dynamic symbol table.
inline bool DynamicExports(const std::string& path, std::vector<Export>* out, std::string* error) {
    ElfFile elf;
    if (!ReadElf(path, &elf, error)) return false;
    bool found = false;
    for (const Elf64_Shdr& sh : elf.sections) {
        if (sh.sh_type != SHT_DYNSYM) continue;
        found = true;
        const Elf64_Shdr* strtab = LinkedTable(elf, sh);
        if (!strtab) return (*error = "bad dynamic symbol table"), false;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, elf.bytes.data() + sh.sh_offset + at, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
            std::string name;
            if (!elf.Name(*strtab, sym.st_name, &name)) return (*error = "bad symbol name"), false;
            out->push_back({name, static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info))});
        }
    }
    if (!found) return (*error = "no dynamic symbol table"), false;
    return true;
}

// The shared libraries the module names as needed (DT_NEEDED), in order.
inline bool NeededLibraries(const std::string& path, std::vector<std::string>* out,
                            std::string* error) {
    ElfFile elf;
    if (!ReadElf(path, &elf, error)) return false;
    for (const Elf64_Shdr& sh : elf.sections) {
        if (sh.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr* strtab = LinkedTable(elf, sh);
        if (!strtab) return (*error = "bad dynamic section"), false;
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= sh.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, elf.bytes.data() + sh.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            std::string name;
            if (!elf.Name(*strtab, entry.d_un.d_val, &name))
                return (*error = "bad library name"), false;
            out->push_back(name);
        }
        return true;
    }
    return (*error = "no dynamic section"), false;
}

}  // namespace velmora_test
