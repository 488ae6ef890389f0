// The macOS bundle cannot be linked here, so its descriptive files are checked
// as the bundle build writes them: Info.plist (what the system and the host
// read to know the bundle is an effect) and the Rez source of its resource
// description, which must carry the same twelve properties as the Windows
// module with the 64-bit Intel entry point naming EntryPointFunc.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ids/effect_ids.h"
#include "support/temp_dir.h"

namespace {

// Binary mode keeps carriage returns and every other byte as stored. A file that cannot be opened
// gives an empty string and no error, so callers have to notice the emptiness themselves.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------- Info.plist

// The XML of a property list: declaration, document type, and one <plist>
// element around one <dict> of <key> / value pairs whose values are
// <string> or <true/> / <false/>, which is all a bundle's Info.plist needs.
// Anything else, unbalanced tags or a repeated key is an error.
class PlistReader {
public:
    explicit PlistReader(std::string text) : s_(std::move(text)) {}

    // Runs once per reader, because at_ is never rewound. On failure the dictionary keeps the
    // pairs read so far and the error says what was expected and where; on success the error
    // string is left alone.
    bool Read(std::map<std::string, std::string>* dict, std::string* error) {
        Skip();
        if (!Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
            return Fail(error, "XML declaration");
        Skip();
        if (!Literal("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">")) {
            return Fail(error, "document type");
        }
        Skip();
        if (!Literal("<plist version=\"1.0\">")) return Fail(error, "<plist version=\"1.0\">");
        Skip();
        if (!Literal("<dict>")) return Fail(error, "<dict>");
        for (;;) {
            Skip();
            // The closing tag is tried before a key, so an empty dictionary is accepted. This is
            // the only way out of the loop other than an error.
            if (Literal("</dict>")) break;
            std::string key, value;
            if (!Element("key", &key)) return Fail(error, "<key>");
            Skip();
            // Booleans are stored as the words true and false, so the caller cannot tell them from
            // a string element holding the same word.
            if (Literal("<true/>")) {
                value = "true";
            } else if (Literal("<false/>")) {
                value = "false";
            } else if (!Element("string", &value)) {
                return Fail(error, "a value for " + key);
            }
            // emplace refuses a key that is already there and keeps the first value, which is how
            // a repeated key is noticed.
            if (!dict->emplace(key, value).second) return Fail(error, "a key only once: " + key);
        }
        Skip();
        if (!Literal("</plist>")) return Fail(error, "</plist>");
        Skip();
        if (at_ != s_.size()) return Fail(error, "nothing after </plist>");
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement. The offset is where
    // reading stopped; after a failed Element it may already lie behind the opening tag.
    bool Fail(std::string* error, const std::string& expected) {
        *error = "expected " + expected + " at offset " + std::to_string(at_);
        return false;
    }
    void Skip() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Moves on only after a full match, so at_ never passes the end of the text. That matters
    // because compare throws when its start position is beyond the end; exactly at the end it
    // simply finds no match.
    bool Literal(const std::string& text) {
        if (s_.compare(at_, text.size(), text) != 0) return false;
        at_ += text.size();
        return true;
    }
    // <name>text</name>, the text without markup; entities are not used.
    bool Element(const std::string& name, std::string* text) {
        if (!Literal("<" + name + ">")) return false;
        const size_t end = s_.find("</" + name + ">", at_);
        if (end == std::string::npos) return false;
        *text = s_.substr(at_, end - at_);
        // The search above takes the first closing tag of that name, so a missing one could
        // swallow the following elements. Refusing angle brackets in the text catches that, and
        // refusing the ampersand keeps out entities, which would not be decoded.
        if (text->find_first_of("<>&") != std::string::npos) return false;
        // The 3 covers the characters around the name in the closing tag: for "key" the step is 3
        // + 3 = 6, the length of "</key>".
        at_ = end + name.size() + 3;
        return true;
    }

    std::string s_;
    size_t at_ = 0;
};

TEST(MacosBundleTest, InfoPlistDescribesAnEffectBundle) {
    const std::string text = ReadText(VELMORA_MACOS_DIR "/Info.plist");
    ASSERT_FALSE(text.empty()) << VELMORA_MACOS_DIR "/Info.plist";
    // Every entry of the template was filled in.
    EXPECT_EQ(text.find("${"), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos);

    std::map<std::string, std::string> plist;
    std::string error;
    ASSERT_TRUE(PlistReader(text).Read(&plist, &error)) << error;

    // The three numbers are joined with dots, so 1, 0 and 0 become "1.0.0"; both version entries
    // must hold this same text.
    const std::string version = std::to_string(MAJOR_VERSION) + "." + std::to_string(MINOR_VERSION) +
                                "." + std::to_string(BUG_VERSION);
    const std::map<std::string, std::string> expected = {
        {"CFBundleExecutable", VELMORA_BUNDLE_EXECUTABLE},
        {"CFBundlePackageType", "eFKT"},
        {"CFBundleSignature", "FXTC"},
        {"CFBundleShortVersionString", version},
        {"CFBundleVersion", version},
        {"CFBundleName", VELMORA_NAME},
    };
    // Indexing the map adds an empty string for a missing key, so an absent entry shows up as a
    // mismatch under its name. Keys beyond the expected ones are not looked at.
    for (const auto& [key, value] : expected) EXPECT_EQ(plist[key], value) << key;

    // A reverse-DNS identifier: dot-separated labels of letters, digits and
    // hyphens.
    const std::string& id = plist["CFBundleIdentifier"];
    EXPECT_NE(id.find('.'), std::string::npos) << id;
    EXPECT_EQ(
        id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-."),
        std::string::npos)
        << id;
    // Together these rule out empty labels, as in ".a", "a." or "a..b". The emptiness test has to
    // come first, since front and back are undefined on an empty string.
    EXPECT_TRUE(!id.empty() && id.front() != '.' && id.back() != '.' &&
                id.find("..") == std::string::npos)
        << id;

    // The legacy type-and-creator file says the same.
    EXPECT_EQ(ReadText(VELMORA_MACOS_DIR "/PkgInfo"),
              plist["CFBundlePackageType"] + plist["CFBundleSignature"]);
}

// ---------------------------------------------------------------- resource file

// The bytes of `data 'PiPL' (16000, "Velmora") { $"hex" ... };`. Anything
// but that statement (comments aside) is an error.
bool RezData(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
    // The first line left after trimming must equal this text exactly, inner spacing included.
    const std::string head = "data 'PiPL' (16000, \"" VELMORA_NAME "\") {";
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        // Comments are recognised only when they begin a line. One that follows code stays part of
        // the line and makes the checks below fail.
        if (first == std::string::npos || line.compare(first, 2, "//") == 0) continue;
        lines.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    }
    // The size test comes first because front and back need a non-empty list. Two lines are
    // enough, so a statement with no data passes here and yields no bytes.
    if (lines.size() < 2 || lines.front() != head || lines.back() != "};") {
        return (*error = "expected one statement " + head + " ... };"), false;
    }
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Skips the head and the closing line. Writing i + 1 on the left avoids subtracting from an
    // unsigned size.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        // Three characters is the shortest valid form, an empty string. Without the length test a
        // lone $" would pass, its one quote counting as both the opening and the closing one.
        if (l.size() < 3 || l.compare(0, 2, "$\"") != 0 || l.back() != '"') {
            return (*error = "not a hex string: " + l), false;
        }
        std::string digits;
        for (size_t j = 2; j + 1 < l.size(); ++j) {
            if (l[j] == ' ') continue;
            if (hex(l[j]) < 0) return (*error = "not a hex digit in: " + l), false;
            digits += l[j];
        }
        // Digits are collected afresh for each line, so a byte cannot be split across two lines.
        if (digits.size() % 2 != 0) return (*error = "odd number of hex digits: " + l), false;
        for (size_t j = 0; j < digits.size(); j += 2) {
            // The first digit is the high half: "65" gives 6 * 16 + 5 = 101.
            bytes->push_back(static_cast<uint8_t>(hex(digits[j]) * 16 + hex(digits[j + 1])));
        }
    }
    return true;
}

struct Property {
    std::string key;
    std::vector<uint8_t> data;  // as long as the recorded length
};

// The resource as macOS resources store it: big-endian throughout.
class BigEndian {
public:
    // Only a reference is kept, so the vector must outlive the reader and stay unchanged while it
    // is read.
    explicit BigEndian(const std::vector<uint8_t>& b) : b_(b) {}
    bool U16(uint16_t* v) { return Take(2, v); }
    bool U32(uint32_t* v) { return Take(4, v); }
    bool Code(std::string* code) {
        if (at_ + 4 > b_.size()) return false;
        code->assign(b_.begin() + at_, b_.begin() + at_ + 4);
        at_ += 4;
        return true;
    }
    bool Bytes(size_t n, std::vector<uint8_t>* out) {
        // Compares with the bytes that remain instead of adding n to the position. Since at_ never
        // exceeds the size, the subtraction cannot wrap, and a huge length from bad data is
        // refused before anything is copied.
        if (n > b_.size() - at_) return false;
        out->assign(b_.begin() + at_, b_.begin() + at_ + n);
        at_ += n;
        return true;
    }
    // The position moves only if n bytes remain. The comma makes the result true even when the new
    // position is 0.
    bool Skip(size_t n) { return n <= b_.size() - at_ && (at_ += n, true); }
    bool AtEnd() const { return at_ == b_.size(); }

private:
    template <typename T>
    bool Take(size_t n, T* v) {
        if (at_ + n > b_.size()) return false;
        *v = 0;
        // Each step shifts the earlier bytes up and adds the next one below: 00 0D read as two
        // bytes gives 0 * 256 + 13 = 13.
        for (size_t i = 0; i < n; ++i) *v = static_cast<T>((*v << 8) | b_[at_ + i]);
        at_ += n;
        return true;
    }
    const std::vector<uint8_t>& b_;
    size_t at_ = 0;
};

// Expects a 16-bit 1, a 32-bit 0 and a 32-bit count, then that many properties. Those decoded
// before an error stay in the output.
bool DecodePipl(const std::vector<uint8_t>& bytes, std::vector<Property>* out, std::string* error) {
    BigEndian r(bytes);
    uint16_t header = 0;
    uint32_t version = 0, count = 0;
    if (!r.U16(&header) || !r.U32(&version) || !r.U32(&count) || header != 1 || version != 0) {
        return (*error = "bad header"), false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string vendor;
        Property p;
        uint32_t id = 0, length = 0;
        // The reads run left to right and stop at the first failure, so their order is the layout
        // of a property. Data is padded to a multiple of four: length 14 skips 2 bytes, length 16
        // skips (4 - 0) % 4 = 0. The padding is not part of the recorded data and its content is
        // not checked.
        if (!r.Code(&vendor) || !r.Code(&p.key) || !r.U32(&id) || !r.U32(&length) ||
            !r.Bytes(length, &p.data) || !r.Skip((4 - length % 4) % 4)) {
            return (*error = "property " + std::to_string(i + 1) + " runs past the end"), false;
        }
        if (vendor != "8BIM" || id != 0)
            return (*error = "property " + p.key + ": vendor or id"), false;
        out->push_back(p);
    }
    if (!r.AtEnd()) return (*error = "bytes after the last property"), false;
    return true;
}

std::vector<uint8_t> Word32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
std::vector<uint8_t> Chars(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Pascal(const std::string& s, size_t padded) {
    // Adding a char to a string puts it in front, so this is the length byte followed by the text.
    // The resize then fills with zeros up to the full size, length byte included: seven letters
    // fill 8 bytes exactly.
    std::string v = static_cast<char>(s.size()) + s;
    v.resize(padded, '\0');
    return Chars(v);
}

TEST(MacosBundleTest, ResourceSourceCarriesTheTwelvePropertiesWithTheIntelEntryPoint) {
    velmora_test::TempDir dir;
    // The generator gets the output directory as its one argument; the quotes keep paths with
    // spaces whole.
    const std::string command =
        std::string("\"") + VELMORA_PIPL_GEN_PATH + "\" \"" + dir.path() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(RezData(ReadText(dir.path() + "/" VELMORA_NAME ".r"), &bytes, &error)) << error;
    std::vector<Property> properties;
    ASSERT_TRUE(DecodePipl(bytes, &properties, &error)) << error;

    // Listed in the order the resource must have, with data at its recorded length: eINF is two
    // bytes here and the decoder drops its two bytes of padding. The zeros after EntryPointFunc
    // are part of the data, bringing 14 characters to 16; they are appended singly because a
    // string built from a literal stops at its first zero.
    const std::vector<Property> expected = {
        {"kind", Chars("eFKT")},
        {"name", Pascal(VELMORA_NAME, 8)},
        {"catg", Pascal(VELMORA_CATEGORY, 12)},
        {"mi64", Chars(std::string("EntryPointFunc") + '\0' + '\0')},
        {"ePVR", {0, 2, 0, 0}},
        {"eSVR", {0, 13, 0, 25}},
        {"eVER", Word32(velmora::kPackedVersion)},
        {"eINF", {0, 0}},
        {"eGLO", Word32(static_cast<uint32_t>(velmora::kGlobalOutFlags))},
        {"eGL2", Word32(static_cast<uint32_t>(velmora::kGlobalOutFlags2))},
        {"eMNA", Pascal(VELMORA_MATCH_NAME, 8)},
        {"aeFL", Word32(0)},
    };
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(properties.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(properties[i].key, expected[i].key) << "property " << i + 1;
        EXPECT_EQ(properties[i].data, expected[i].data) << expected[i].key;
    }
}

}  // namespace
