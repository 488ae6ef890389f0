// The check of colour profiles (ICC) made before the image library decodes
// one: every size and offset its decoder trusts lies within the profile,
// and a JPEG's profile segments make one profile. Each fault is named.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/icc_profile.h"
#include "support/damaged_images.h"

namespace velmora_test {
namespace {

using Profile = std::vector<unsigned char>;

// Writes v big-endian, the byte order of ICC numbers, over four existing bytes: the shifts are 24,
// 16, 8 and 0, so 0x20 becomes 00 00 00 20. The profile must already reach at + 4, as nothing is
// inserted.
void Put32(Profile& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The example profile's first tag ('cprt', 50 bytes at 252) is text; these
// make it a multi-localised one of `records` records of `record_size`
// bytes, the first's text `length` bytes at `offset` in the tag.
Profile WithMlucTag(uint32_t records, uint32_t record_size, uint32_t length, uint32_t offset) {
    // Works on a copy and overwrites 28 bytes in place, so the profile stays 560 bytes long and
    // the tag table still gives the tag 50 bytes. Those 50 are the limit in the cases below: a
    // text of 20 bytes at 28 ends at 48 and fits, at 40 it ends at 60 and does not, and 5 records
    // of 12 after the 16 bytes before them need 76.
    Profile p = ExampleIccProfile();
    const size_t tag = 252;
    const unsigned char head[] = {'m', 'l', 'u', 'c', 0, 0, 0, 0};
    std::copy(head, head + 8, p.begin() + long(tag));
    Put32(p, tag + 8, records);
    Put32(p, tag + 12, record_size);
    // The first record starts at byte 16 of the tag: language and country, then the text's length
    // and offset.
    p[tag + 16] = 'e';
    p[tag + 17] = 'n';
    p[tag + 18] = 'U';
    p[tag + 19] = 'S';
    Put32(p, tag + 20, length);
    Put32(p, tag + 24, offset);
    return p;
}

TEST(IccProfileCheck, EveryFaultADecoderWouldReadPastIsNamed) {
    const Profile sound = ExampleIccProfile();
    // The offsets and the messages below are worked out for this size, so another example profile
    // must stop the test here.
    ASSERT_EQ(sound.size(), 560u);
    struct Case {
        const char* name;
        std::function<Profile()> make;
        std::string fault;  // empty: sound
    };
    const Case cases[] = {
        {"the example's", [&] { return sound; }, ""},
        {"padded past its declared size",
         [&] {
             // Now 563 bytes are held and 560 declared. Surplus bytes are accepted, whereas the
             // profile cut to 300 bytes is a fault.
             Profile p = sound;
             p.insert(p.end(), 3, 0);
             return p;
         },
         ""},
        {"a multi-localised text within its tag", [] { return WithMlucTag(1, 12, 20, 28); }, ""},
        {"shorter than a header", [&] { return Profile(sound.begin(), sound.begin() + 100); },
         "it holds 100 bytes, fewer than the 132 of a header and a tag count"},
        {"without its signature",
         [&] {
             Profile p = sound;
             p[36] = 'x';
             return p;
         },
         "its header lacks the signature 'acsp'"},
        {"cut short", [&] { return Profile(sound.begin(), sound.begin() + 300); },
         "its header declares 560 bytes, it holds 300"},
        {"declaring less than a header",
         [&] {
             // The declared size is the header's first field. The bytes held are still 560, so
             // only the declaration is at fault.
             Profile p = sound;
             Put32(p, 0, 64);
             return p;
         },
         "its header declares 64 bytes, fewer than the 132 of a header and a tag count"},
        {"more tags than it holds",
         [&] {
             // The tag count follows the 128-byte header. At 12 bytes an entry, 1000 tags would
             // need 12000 bytes.
             Profile p = sound;
             Put32(p, 128, 1000);
             return p;
         },
         "1000 tags do not fit in its 560 bytes"},
        {"a tag of one byte", [] { return IccProfileWithAOneByteTag(); },
         "tag 'cprt' holds 1 byte, fewer than the 8 of its type and reserved field"},
        {"a tag past the end",
         [&] {
             // The first table entry starts at 132 with its name, then has its offset at 136 and
             // its size at 140. With the size left at 50, the tag ends at 540 + 50 = 590.
             Profile p = sound;
             Put32(p, 136, 540);
             return p;
         },
         "tag 'cprt' reaches past its end (590 of 560 bytes)"},
        {"a tag whose offset and size wrap around 32 bits",
         [&] {
             // 0xFFFFFFF0 + 0x20 is 4294967312, which cut to 32 bits is 16 and would seem to lie
             // within the profile. The expected message holds the full sum, so the end must be
             // computed in a wider type.
             Profile p = sound;
             Put32(p, 136, 0xFFFFFFF0u);
             Put32(p, 140, 0x20);
             return p;
         },
         "tag 'cprt' reaches past its end (4294967312 of 560 bytes)"},
        {"a description too short for its type",
         [&] {
             // Entries are 12 bytes long, so the second starts at 144 and its size field is at
             // 152.
             Profile p = sound;
             Put32(p, 152, 10);  // the second tag, 'desc' of type 'desc'
             return p;
         },
         "tag 'desc' of type 'desc' holds 10 bytes, fewer than the 12 before its text"},
        {"multi-localised records of another size", [] { return WithMlucTag(1, 10, 20, 28); },
         "tag 'cprt' has records of 10 bytes, not 12"},
        {"more multi-localised records than the tag holds", [] { return WithMlucTag(5, 12, 20, 28); },
         "tag 'cprt''s 5 records do not fit in its 50 bytes"},
        {"a multi-localised text past its tag", [] { return WithMlucTag(1, 12, 20, 40); },
         "tag 'cprt''s text 1 reaches past the tag (60 of 50 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Profile p = c.make();
        // The message is compared whole, so a case fails if a different fault is reported first.
        EXPECT_EQ(velmora_driver::IccProfileFault(p.data(), p.size()), c.fault);
    }
}

// A JPEG's profile segments, each "ICC_PROFILE\0", its number and their
// count, then its part.
std::string Segment(int number, int count, const std::string& part,
                    const char* name = "ICC_PROFILE") {
    const std::string data = std::string(name) + '\0' + char(number) + char(count) + part;
    // The length a JPEG segment stores counts its own two bytes but not the marker. A part of 300
    // bytes makes 314 with name and numbers, so 316 is stored, as 01 3c.
    const size_t length = data.size() + 2;
    // The explicit 2 takes exactly the two marker bytes, and the length follows with its high byte
    // first.
    return std::string("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff) + data;
}

TEST(IccProfileCheck, AJpegsSegmentsMakeOneProfileOrAreNamedAsTheyStand) {
    const Profile sound = ExampleIccProfile();
    // Parts of 300 and 260 bytes. Being unequal and different, they give back the profile only
    // when joined by their numbers, whatever their order in the file.
    const std::string a(sound.begin(), sound.begin() + 300), b(sound.begin() + 300, sound.end());
    const struct {
        const char* name;
        std::string segments;
        std::string fault;
    } cases[] = {
        {"in order", Segment(1, 2, a) + Segment(2, 2, b), ""},
        {"out of order", Segment(2, 2, b) + Segment(1, 2, a), ""},
        {"one missing", Segment(1, 3, a) + Segment(2, 3, b), "JPEG segment 3 of its 3 is missing"},
        {"one twice", Segment(1, 2, a) + Segment(1, 2, a) + Segment(2, 2, b),
         "two JPEG segments of it are numbered 1"},
        {"numbered past their count", Segment(1, 2, a) + Segment(3, 2, b),
         "a JPEG segment of it is numbered 3 of 2"},
        {"disagreeing on their count", Segment(1, 2, a) + Segment(2, 3, b),
         "its JPEG segments disagree on their count (2, then 3)"},
        {"too short for its number",
         std::string("\xff\xe2\x00\x0e"
                     "ICC_PROFILE\0",
                     16) +
             Segment(1, 1, a + b),
         "a JPEG segment of it holds 12 bytes, fewer than the 14 of its name and number"},
    };
    TempDir dir;
    const std::string jpeg = FileBytes(ExampleFile("background.jpg"));
    const size_t own = jpeg.find(std::string("ICC_PROFILE\0", 12));
    ASSERT_NE(own, std::string::npos);
    // The two bytes before the name are the segment's length. The casts to uint8_t keep a byte
    // above 0x7f from turning negative where char is signed.
    const size_t own_length = size_t(uint8_t(jpeg[own - 2])) << 8 | uint8_t(jpeg[own - 1]);
    // Drops the example's own profile segment, from its marker 4 bytes before the name to its end,
    // counted from the length field. Left in, it would be read along with each case's segments.
    const std::string bare = jpeg.substr(0, own - 4) + jpeg.substr(own - 2 + own_length);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/segments.jpg";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is read. Every case overwrites the same path.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << bare.substr(0, 2) + c.segments + bare.substr(2);
        std::string fault;
        const auto profiles = velmora_driver::EmbeddedIccProfiles(path, &fault);
        EXPECT_EQ(fault, c.fault);
        // A sound set gives exactly one profile, equal to the example byte for byte. A fault gives
        // none, even in the last case, where a complete segment follows the short one.
        if (c.fault.empty())
            EXPECT_EQ(profiles, std::vector<Profile>{sound});
        else
            EXPECT_TRUE(profiles.empty());
    }
}

}  // namespace
}  // namespace velmora_test
