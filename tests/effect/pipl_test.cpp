#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standin/pipl_reader.h"
#include "support/host_fixture.h"

namespace {

const char* const kPiplPath = VELMORA_BINARY_DIR "/resources/Velmora.pipl";

std::vector<uint8_t> FileBytes() {
    std::ifstream file(kPiplPath, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which the callers' size assertions then
    // report.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
    // There is no bounds check here, so a caller has to establish the size first, as the layout
    // test does with its ASSERT on 278.
    return std::string(bytes.begin() + at, bytes.begin() + at + n);
}

// Selects which accessor decodes the property and which of text, number and minor in Expected is
// compared.
enum class Form { Code, Pascal, CString, Long, ShortPair, Short };

struct Expected {
    const char* key;
    uint32_t length;
    size_t padding;
    Form form;
    const char* text;
    uint32_t number;
    uint16_t minor;
};

// Rows stand in file order because the test pairs them with the decoded properties by index. Only
// eINF needs padding: its 2-byte value is filled up to 4, while the other lengths are already
// multiples of 4.
const Expected kExpected[] = {
    {"kind", 4, 0, Form::Code, "eFKT", 0, 0},
    {"name", 8, 0, Form::Pascal, "Velmora", 0, 0},
    {"catg", 12, 0, Form::Pascal, "Kestrelyn", 0, 0},
    {"8664", 16, 0, Form::CString, "EntryPointFunc", 0, 0},
    {"ePVR", 4, 0, Form::ShortPair, nullptr, 2, 0},
    {"eSVR", 4, 0, Form::ShortPair, nullptr, 13, 25},
    {"eVER", 4, 0, Form::Long, nullptr, 0x00080001, 0},
    {"eINF", 2, 2, Form::Short, nullptr, 0, 0},
    {"eGLO", 4, 0, Form::Long, nullptr, 0x04000000, 0},
    {"eGL2", 4, 0, Form::Long, nullptr, 0x08001408, 0},
    {"eMNA", 8, 0, Form::Pascal, "QVRN", 0, 0},
    {"aeFL", 4, 0, Form::Long, nullptr, 0, 0},
};

TEST(PiplTest, FourCharacterCodesAreStoredAsLittleEndianIntegers) {
    const std::vector<uint8_t> bytes = FileBytes();
    // 10 header bytes, 12 properties with 16 bytes of fields each, and 76 bytes of values and
    // padding: 10 + 192 + 76 = 278.
    ASSERT_EQ(bytes.size(), 278u);
    // The explicit length 10 keeps the embedded zeros; without it the string would end after the
    // first byte.
    EXPECT_EQ(Text(bytes, 0, 10), std::string("\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00", 10));
    EXPECT_EQ(Text(bytes, 10, 8), "MIB8dnik");
    EXPECT_EQ(Text(bytes, 26, 4), "TKFe");  // the kind's value, eFKT
}

TEST(PiplTest, EveryPropertyHasItsKeyLengthPaddingAndValue) {
    standin::Pipl pipl;
    std::string error;
    ASSERT_TRUE(standin::ReadPiplFile(kPiplPath, &pipl, &error)) << error;
    EXPECT_EQ(pipl.header_word, 1);
    EXPECT_EQ(pipl.format_version, 0u);
    // This must stop the test on a mismatch, since the loop below indexes twelve entries.
    ASSERT_EQ(pipl.properties.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const Expected& e = kExpected[i];
        const standin::PiplProperty& p = pipl.properties[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(p.vendor, "8BIM");
        EXPECT_EQ(p.key, e.key);
        EXPECT_EQ(p.id, 0u);
        EXPECT_EQ(p.length, e.length);
        EXPECT_EQ(p.padding.size(), e.padding);
        std::string s;
        uint32_t v32 = 0;
        uint16_t major = 0, minor = 0;
        switch (e.form) {
        case Form::Code:
            ASSERT_TRUE(p.Code(&s));
            EXPECT_EQ(s, e.text);
            break;
        case Form::Pascal:
        case Form::CString: {
            ASSERT_TRUE(e.form == Form::Pascal ? p.PascalString(&s) : p.CString(&s));
            EXPECT_EQ(s, e.text);
            // Whatever the recorded length holds after the text is zero.
            const size_t used = s.size() + 1;
            // The extra 1 in used is the length byte or the terminating zero. For "Kestrelyn" that
            // gives 9 + 1 = 10 of 12 bytes, so bytes 10 and 11 must be zero.
            for (size_t b = used; b < p.data.size(); ++b) EXPECT_EQ(p.data[b], 0) << "byte " << b;
            break;
        }
        case Form::Long:
            ASSERT_TRUE(p.U32(&v32));
            EXPECT_EQ(v32, e.number);
            break;
        case Form::ShortPair:
            ASSERT_TRUE(p.ShortPair(&major, &minor));
            EXPECT_EQ(major, e.number);
            EXPECT_EQ(minor, e.minor);
            break;
        case Form::Short:
            ASSERT_TRUE(p.U16(&major));
            EXPECT_EQ(major, e.number);
            break;
        }
    }
}

class PiplGlobalSetupTest : public velmora_test::HostTest {};

TEST_F(PiplGlobalSetupTest, VersionAndFlagsMatchGlobalSetup) {
    PF_InData in = host.MakeInData(nullptr);
    PF_OutData out{};
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    standin::Pipl pipl;
    std::string error;
    ASSERT_TRUE(standin::ReadPiplFile(kPiplPath, &pipl, &error)) << error;
    uint32_t version = 0, flags = 0, flags2 = 0;
    // Find is tested before its result is dereferenced, so an absent key fails the assertion
    // instead of crashing.
    ASSERT_TRUE(pipl.Find("eVER") && pipl.Find("eVER")->U32(&version));
    ASSERT_TRUE(pipl.Find("eGLO") && pipl.Find("eGLO")->U32(&flags));
    ASSERT_TRUE(pipl.Find("eGL2") && pipl.Find("eGL2")->U32(&flags2));
    EXPECT_EQ(version, out.my_version);
    EXPECT_EQ(flags, static_cast<uint32_t>(out.out_flags));
    EXPECT_EQ(flags2, static_cast<uint32_t>(out.out_flags2));
}

TEST(PiplReaderTest, RejectsDamagedInput) {
    const std::vector<uint8_t> good = FileBytes();
    ASSERT_EQ(good.size(), 278u);
    standin::Pipl pipl;
    std::string error;
    // Every cut short of the whole resource is noticed.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(standin::DecodePipl(good.data(), n, &pipl, &error)) << n << " bytes";
    }
    struct Damage {
        const char* what;
        size_t at;
        uint8_t byte;
    };
    // Offsets follow the layout. 22 is the low length byte of the first property: 255 bytes are
    // claimed where only 278 - 26 = 252 remain. The eINF offset adds the header, seven earlier
    // properties (112 bytes of fields, 52 of values), its own 16 and its 2-byte value, giving 192,
    // the first padding byte. A count of 13 asks for a property that has no bytes.
    const Damage damages[] = {
        {"header word", 0, 2},
        {"padding of eINF", 10 + 7 * 16 + 4 + 8 + 12 + 16 + 4 + 4 + 4 + 16 + 2, 1},
        {"length past the end", 10 + 12, 0xFF},
        {"count", 6, 13},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        bad[d.at] = d.byte;
        EXPECT_FALSE(standin::DecodePipl(bad.data(), bad.size(), &pipl, &error)) << d.what;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(standin::DecodePipl(longer.data(), longer.size(), &pipl, &error));
    EXPECT_NE(error.find("after the last property"), std::string::npos) << error;
    // Decoding the intact bytes last, into the same objects, shows that the earlier refusals came
    // from the damage and left nothing behind that blocks a good read.
    EXPECT_TRUE(standin::DecodePipl(good.data(), good.size(), &pipl, &error)) << error;
}

}  // namespace
