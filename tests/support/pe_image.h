// A 64-bit Windows module (PE32+) read from its file, for tests that look at
// what the cross-build put into it. Every read is bounds-checked: a damaged
// file gives an error, never a read outside the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora_test {

// Reads a whole 64-bit module into memory, checks its headers once in Load(), and then answers
// questions about the bytes it kept. Load() goes from the DOS header to the PE header, the
// optional header, the data directories and the section table, each step giving the offset of the
// next. Later lookups take addresses relative to the image base (RVAs), which SectionAt() and At()
// turn into file offsets through the section list. They mean something only after Load() has
// returned true, and the pointers they return point into this object's own storage.
class PeImage {
public:
    static constexpr uint16_t kMachineAmd64 = 0x8664;
    static constexpr uint16_t kFileDll = 0x2000;
    static constexpr uint32_t kSectionExecute = 0x20000000;
    // The values are indices into the optional header's directory table, and DirectoryEntry() uses
    // them as such.
    enum Directory { kExport = 0, kImport = 1, kResource = 2 };

    struct DataDirectory {
        uint32_t rva = 0;
        uint32_t size = 0;
    };
    struct Section {
        std::string name;
        uint32_t virtual_address = 0;
        uint32_t virtual_size = 0;
        uint32_t raw_size = 0;
        uint32_t raw_offset = 0;
        uint32_t characteristics = 0;
    };

    bool Load(const std::string& path, std::string* error) {
        std::ifstream file(path, std::ios::binary);
        if (!file) return Fail(error, "cannot open " + path);
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        uint32_t pe = 0;
        // The size test comes first so that the two signature bytes and the 32-bit PE offset,
        // which ends at 0x40, exist before they are read.
        if (!Fits(0, 0x40) || bytes_[0] != 'M' || bytes_[1] != 'Z' || !FileU32(0x3C, &pe)) {
            return Fail(error, path + " is not a Windows module");
        }
        if (!Fits(pe, 24) || std::memcmp(&bytes_[pe], "PE\0\0", 4) != 0) {
            return Fail(error, path + " has no PE header");
        }
        uint16_t sections = 0, optional_size = 0, magic = 0;
        uint32_t directories = 0;
        // The results of these four reads can be ignored: the last ends at pe + 24, which the
        // check above covers.
        FileU16(pe + 4, &machine_);
        FileU16(pe + 6, &sections);
        FileU16(pe + 20, &optional_size);
        FileU16(pe + 22, &characteristics_);
        const uint32_t optional = pe + 24;
        // The magic decides the layout: 0x20B is PE32+, and the offsets 108 and 112 used below
        // hold for that form alone.
        if (!FileU16(optional, &magic) || magic != 0x20B) return Fail(error, path + " is not PE32+");
        if (optional_size < 112 || !Fits(optional, optional_size) ||
            !FileU32(optional + 108, &directories)) {
            return Fail(error, path + ": bad optional header");
        }
        directories_.resize(directories);
        for (uint32_t i = 0; i < directories; ++i) {
            // Entries of 8 bytes follow the 112 fixed ones, so kImport (1) has its address at 120
            // and its size at 124.
            if (!FileU32(optional + 112 + 8 * i, &directories_[i].rva) ||
                !FileU32(optional + 116 + 8 * i, &directories_[i].size)) {
                return Fail(error, path + ": bad data directories");
            }
        }
        // The section table starts where the optional header's declared size ends, not after the
        // last directory read.
        const uint32_t table = optional + optional_size;
        if (!Fits(table, 40u * sections)) return Fail(error, path + ": bad section table");
        for (uint32_t i = 0; i < sections; ++i) {
            const uint32_t at = table + 40 * i;
            Section s;
            // A name that fills all 8 bytes has no terminator, hence the bounded length.
            s.name.assign(reinterpret_cast<const char*>(&bytes_[at]),
                          strnlen(reinterpret_cast<const char*>(&bytes_[at]), 8));
            FileU32(at + 8, &s.virtual_size);
            FileU32(at + 12, &s.virtual_address);
            FileU32(at + 16, &s.raw_size);
            FileU32(at + 20, &s.raw_offset);
            FileU32(at + 36, &s.characteristics);
            if (!Fits(s.raw_offset, s.raw_size))
                return Fail(error, path + ": section " + s.name + " lies outside the file");
            sections_.push_back(s);
        }
        return true;
    }

    uint16_t Machine() const { return machine_; }
    uint16_t Characteristics() const { return characteristics_; }
    const std::vector<Section>& Sections() const { return sections_; }
    // A directory past the file's own count comes back as address 0 and size 0.
    DataDirectory DirectoryEntry(Directory d) const {
        return static_cast<size_t>(d) < directories_.size() ? directories_[d] : DataDirectory{};
    }

    // The section an address lies in, or null.
    const Section* SectionAt(uint32_t rva) const {
        for (const Section& s : sections_) {
            // The larger size counts: with 0x400 raw and 0x1234 virtual bytes, offset 0x800 is in
            // the section, though At() returns null for it because the file holds no bytes there.
            const uint32_t extent = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
            if (rva >= s.virtual_address && rva - s.virtual_address < extent) return &s;
        }
        return nullptr;
    }

    // `size` bytes at an address, when the file holds all of them.
    const uint8_t* At(uint32_t rva, uint32_t size) const {
        const Section* s = SectionAt(rva);
        if (!s) return nullptr;
        const uint32_t into = rva - s->virtual_address;
        // Subtracting instead of adding avoids wraparound. With 0x200 raw bytes and into = 0x1FE,
        // 2 bytes fit and 4 do not.
        if (into > s->raw_size || size > s->raw_size - into) return nullptr;
        return &bytes_[s->raw_offset + into];
    }
    bool U16(uint32_t rva, uint16_t* v) const { return Copy(At(rva, 2), v, 2); }
    bool U32(uint32_t rva, uint32_t* v) const { return Copy(At(rva, 4), v, 4); }
    // A zero-terminated text at an address; false when it runs off its section.
    bool Text(uint32_t rva, std::string* out) const {
        const Section* s = SectionAt(rva);
        if (!s || rva - s->virtual_address >= s->raw_size) return false;
        const uint32_t left = s->raw_size - (rva - s->virtual_address);
        const char* p = reinterpret_cast<const char*>(At(rva, left));
        const size_t n = strnlen(p, left);
        // No zero was found in the section's remaining file bytes; `out` stays untouched.
        if (n == left) return false;
        out->assign(p, n);
        return true;
    }

private:
    static bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }
    static bool Copy(const uint8_t* p, void* out, size_t n) {
        if (!p) return false;
        std::memcpy(out, p, n);  // the file is little-endian, as is this machine
        return true;
    }
    bool Fits(uint64_t at, uint64_t n) const {
        // Compares with what is left after `at`, so a huge `n` cannot overflow: in 100 bytes, 8 at
        // 96 fail because 8 > 4.
        return at <= bytes_.size() && n <= bytes_.size() - at;
    }
    // These two take file offsets, unlike U16() and U32(), which take RVAs.
    bool FileU16(uint32_t at, uint16_t* v) const { return Fits(at, 2) && Copy(&bytes_[at], v, 2); }
    bool FileU32(uint32_t at, uint32_t* v) const { return Fits(at, 4) && Copy(&bytes_[at], v, 4); }

    std::vector<uint8_t> bytes_;
    uint16_t machine_ = 0;
    uint16_t characteristics_ = 0;
    std::vector<DataDirectory> directories_;
    std::vector<Section> sections_;
};

}  // namespace velmora_test
