// Reads a plug-in resource description (PiPL) the way a host does before it
// loads the code: a header, then properties of vendor, key, identifier,
// length and data, each padded with zero bytes to a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum class ByteOrder { Little, Big };

struct PiplProperty {
    std::string vendor;  // four characters, e.g. "8BIM"
    std::string key;     // four characters, e.g. "kind"
    uint32_t id = 0;
    uint32_t length = 0;           // as recorded
    size_t offset = 0;             // of the property in the resource
    std::vector<uint8_t> data;     // the recorded length of bytes
    std::vector<uint8_t> padding;  // bytes after the data up to a multiple of 4

    // Typed views of the data; false when the data does not have that form.
    bool U32(uint32_t* v) const;
    bool U16(uint16_t* v) const;
    bool ShortPair(uint16_t* major, uint16_t* minor) const;
    bool Code(std::string* code) const;       // a four-character code value
    bool PascalString(std::string* s) const;  // length byte, characters
    bool CString(std::string* s) const;       // characters up to the terminator

    ByteOrder order = ByteOrder::Little;
};

struct Pipl {
    uint16_t header_word = 0;
    uint32_t format_version = 0;
    std::vector<PiplProperty> properties;

    const PiplProperty* Find(const std::string& key) const;
};

// Decodes `size` bytes. False with a message in `error` for input that is
// truncated, has bytes after its last property, a header word other than 1,
// or non-zero padding.
bool DecodePipl(const uint8_t* bytes, size_t size, Pipl* out, std::string* error,
                ByteOrder order = ByteOrder::Little);
bool ReadPiplFile(const std::string& path, Pipl* out, std::string* error,
                  ByteOrder order = ByteOrder::Little);

// One line per property for people: key, the host's name when known, length
// and the value as the host reads it.
std::string DescribePipl(const Pipl& pipl);

}  // namespace standin
