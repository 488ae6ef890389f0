#include "standin/pipl_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace standin {

namespace {

// Keeps at_ <= size_ by comparing with Left() before it moves, so Left() cannot wrap below zero. A
// read that fails leaves the position where it was. The bytes are borrowed and must outlive the
// cursor.
class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t size, ByteOrder order)
        : bytes_(bytes), size_(size), order_(order) {}

    size_t Offset() const { return at_; }
    size_t Left() const { return size_ - at_; }

    // Assembles n bytes (at most 4) by their place value, so the result depends neither on
    // alignment nor on the machine's own byte order. The bytes 01 00 give 1 in little order and
    // 256 in big order.
    bool Int(int n, uint32_t* v) {
        if (Left() < static_cast<size_t>(n)) return false;
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) {
            // Widened to unsigned before the shift: a byte of 0x80 or more moved up by 24 bits
            // would not fit a signed int.
            const uint32_t b = bytes_[at_ + i];
            r |= order_ == ByteOrder::Little ? b << (8 * i) : b << (8 * (n - 1 - i));
        }
        at_ += n;
        *v = r;
        return true;
    }
    bool Take(size_t n, std::vector<uint8_t>* out) {
        // Comparing n with what is left, rather than at_ + n with the size, cannot overflow for a
        // huge n.
        if (Left() < n) return false;
        out->assign(bytes_ + at_, bytes_ + at_ + n);
        at_ += n;
        return true;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    ByteOrder order_;
    size_t at_ = 0;
};

// Takes the characters from the high byte down, whatever order the file used: 0x6B696E64 gives
// "kind". In a little-endian resource that code is therefore stored as the bytes "dnik".
std::string CodeText(uint32_t v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return s;
}

// Does no bounds check of its own; the typed views test data.size() before they call it.
uint32_t Read(const std::vector<uint8_t>& d, size_t at, int n, ByteOrder order) {
    uint32_t r = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t b = d[at + i];
        r |= order == ByteOrder::Little ? b << (8 * i) : b << (8 * (n - 1 - i));
    }
    return r;
}

// Returns false so that a caller can report and leave in one statement. A null error drops the
// message.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

}  // namespace

bool PiplProperty::U32(uint32_t* v) const {
    if (data.size() != 4) return false;
    *v = Read(data, 0, 4, order);
    return true;
}

bool PiplProperty::U16(uint16_t* v) const {
    if (data.size() != 2) return false;
    *v = static_cast<uint16_t>(Read(data, 0, 2, order));
    return true;
}

// Each half is decoded by itself, in stored order: the little-endian bytes 02 00 01 00 give major
// 2 and minor 1.
bool PiplProperty::ShortPair(uint16_t* major, uint16_t* minor) const {
    if (data.size() != 4) return false;
    *major = static_cast<uint16_t>(Read(data, 0, 2, order));
    *minor = static_cast<uint16_t>(Read(data, 2, 2, order));
    return true;
}

bool PiplProperty::Code(std::string* code) const {
    uint32_t v = 0;
    if (!U32(&v)) return false;
    *code = CodeText(v);
    return true;
}

bool PiplProperty::PascalString(std::string* s) const {
    // The length byte counts the characters after it, so 3 needs at least 4 bytes of data. Bytes
    // beyond the string are allowed and ignored.
    if (data.empty() || data[0] + 1u > data.size()) return false;
    s->assign(data.begin() + 1, data.begin() + 1 + data[0]);
    return true;
}

bool PiplProperty::CString(std::string* s) const {
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0) {
            s->assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    // Without a terminator there is no string, even if all the bytes are printable.
    return false;
}

// Compares the key alone, not the vendor, and returns the first match. The pointer refers into
// properties and is good only until that vector changes.
const PiplProperty* Pipl::Find(const std::string& key) const {
    for (const PiplProperty& p : properties) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

bool DecodePipl(const uint8_t* bytes, size_t size, Pipl* out, std::string* error, ByteOrder order) {
    *out = Pipl{};
    if (!bytes) size = 0;
    Cursor in(bytes, size, order);
    uint32_t header = 0, format = 0, count = 0;
    if (!in.Int(2, &header) || !in.Int(4, &format) || !in.Int(4, &count)) {
        return Fail(error, "truncated header: " + std::to_string(size) + " bytes");
    }
    if (header != 1) return Fail(error, "header word " + std::to_string(header) + ", expected 1");
    out->header_word = static_cast<uint16_t>(header);
    out->format_version = format;

    // Every property takes at least 16 bytes: a count beyond that is a lie,
    // and reserving for it would let a damaged file ask for any memory.
    if (count > in.Left() / 16) {
        return Fail(error, "truncated: " + std::to_string(count) +
                               " properties announced, room for " + std::to_string(in.Left() / 16));
    }
    out->properties.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PiplProperty p;
        p.order = order;
        p.offset = in.Offset();
        uint32_t vendor = 0, key = 0;
        if (!in.Int(4, &vendor) || !in.Int(4, &key) || !in.Int(4, &p.id) || !in.Int(4, &p.length)) {
            return Fail(error, "property " + std::to_string(i + 1) + ": truncated header");
        }
        p.vendor = CodeText(vendor);
        p.key = CodeText(key);
        const std::string where = "property " + std::to_string(i + 1) + " '" + p.key + "': ";
        if (!in.Take(p.length, &p.data)) {
            return Fail(error, where + "length " + std::to_string(p.length) + " runs past the end");
        }
        const size_t pad = (4 - p.length % 4) % 4;
        if (!in.Take(pad, &p.padding)) return Fail(error, where + "padding runs past the end");
        for (uint8_t b : p.padding) {
            if (b != 0) return Fail(error, where + "non-zero padding");
        }
        out->properties.push_back(std::move(p));
    }
    if (in.Left() != 0) {
        return Fail(error, std::to_string(in.Left()) + " bytes after the last property");
    }
    return true;
}

bool ReadPiplFile(const std::string& path, Pipl* out, std::string* error, ByteOrder order) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail(error, "cannot open " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) return Fail(error, "cannot read " + path);
    if (!DecodePipl(bytes.data(), bytes.size(), out, error, order)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

namespace {

enum class Form { Code, Pascal, CString, Long, Short, ShortPair, Unknown };

struct KnownKey {
    const char* key;
    const char* name;
    Form form;
};

// What the host knows about the keys an effect uses.
const KnownKey kKnownKeys[] = {
    {"kind", "Kind", Form::Code},
    {"name", "Name", Form::Pascal},
    {"catg", "Category", Form::Pascal},
    {"8664", "CodeWin64X86", Form::CString},
    {"mi64", "CodeMacIntel64", Form::CString},
    {"ePVR", "AE_PiPL_Version", Form::ShortPair},
    {"eSVR", "AE_Effect_Spec_Version", Form::ShortPair},
    {"eVER", "AE_Effect_Version", Form::Long},
    {"eINF", "AE_Effect_Info_Flags", Form::Short},
    {"eGLO", "AE_Effect_Global_OutFlags", Form::Long},
    {"eGL2", "AE_Effect_Global_OutFlags_2", Form::Long},
    {"eMNA", "AE_Effect_Match_Name", Form::Pascal},
    {"aeFL", "AE_Reserved_Info", Form::Long},
};

// A value that does not have the form its key calls for breaks out of the switch and is dumped as
// hex bytes, like one with an unknown key.
std::string Value(const PiplProperty& p, Form form) {
    char buf[32];
    std::string s;
    uint32_t v32 = 0;
    uint16_t v16 = 0, minor = 0;
    switch (form) {
    case Form::Code:
        if (p.Code(&s)) return "'" + s + "'";
        break;
    case Form::Pascal:
        if (p.PascalString(&s)) return "\"" + s + "\"";
        break;
    case Form::CString:
        if (p.CString(&s)) return "\"" + s + "\"";
        break;
    case Form::Long:
        if (p.U32(&v32)) {
            std::snprintf(buf, sizeof buf, "0x%08X", v32);
            return buf;
        }
        break;
    case Form::Short:
        if (p.U16(&v16)) return std::to_string(v16);
        break;
    case Form::ShortPair:
        if (p.ShortPair(&v16, &minor)) return std::to_string(v16) + "." + std::to_string(minor);
        break;
    case Form::Unknown: break;
    }
    s = "bytes";
    for (uint8_t b : p.data) {
        std::snprintf(buf, sizeof buf, " %02X", b);
        s += buf;
    }
    return s;
}

}  // namespace

std::string DescribePipl(const Pipl& pipl) {
    std::string text = "PiPL version " + std::to_string(pipl.header_word) + "." +
                       std::to_string(pipl.format_version) + ", " +
                       std::to_string(pipl.properties.size()) + " properties\n";
    char line[160];
    for (const PiplProperty& p : pipl.properties) {
        const KnownKey* known = nullptr;
        for (const KnownKey& k : kKnownKeys) {
            if (p.key == k.key) known = &k;
        }
        // Only the columns go through the fixed buffer, where snprintf cuts what does not fit. The
        // value can be of any length and is appended as a string.
        std::snprintf(line, sizeof line, "%s %s %-28s length %2u  ", p.vendor.c_str(), p.key.c_str(),
                      known ? known->name : "?", p.length);
        text += line + Value(p, known ? known->form : Form::Unknown) + "\n";
    }
    return text;
}

}  // namespace standin
