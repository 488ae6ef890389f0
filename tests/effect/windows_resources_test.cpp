// The host reads the Windows module's resource description before it loads
// the code: a resource of the named type "PIPL", id 16000, US English,
// holding exactly the bytes the generator wrote.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/pe_image.h"

namespace {

using velmora_test::PeImage;

// One entry of a resource directory. Offsets are from the start of the
// resource section's tree.
struct Entry {
    // Taken from the top bit of the entry's first 32-bit word; it decides whether `name` or `id`
    // is filled, and the other keeps its default.
    bool named = false;
    std::string name;  // named entries; resource names are UTF-16, ASCII here
    uint32_t id = 0;   // other entries
    // Taken from the top bit of the second word. When set, `offset` goes back into Entries for the
    // next level; when clear, it goes to Data.
    bool directory = false;
    uint32_t offset = 0;
};

// Walks the module's resource tree one level at a time: a caller starts Entries at offset 0 and
// follows each entry's offset down to a leaf, which Data reads. It keeps a reference to the image,
// so the PeImage must outlive it.
class Resources {
public:
    explicit Resources(const PeImage& pe)
        : pe_(pe), root_(pe.DirectoryEntry(PeImage::kResource).rva) {}
    bool Present() const { return root_ != 0; }

    // Appends to `out` without clearing it, so entries read before a failure stay there. On
    // failure it returns false and sets `error`.
    bool Entries(uint32_t offset, std::vector<Entry>* out, std::string* error) const {
        uint16_t named = 0, ids = 0;
        // The directory header is 16 bytes, with the count of named entries at byte 12 and of
        // numbered ones at byte 14. The entries follow as one array of 8 bytes each, so the third
        // starts at 16 + 8 * 2 = 32.
        if (!pe_.U16(root_ + offset + 12, &named) || !pe_.U16(root_ + offset + 14, &ids)) {
            return (*error = "bad resource directory"), false;
        }
        for (uint32_t i = 0; i < uint32_t{named} + ids; ++i) {
            const uint32_t at = root_ + offset + 16 + 8 * i;
            uint32_t name = 0, data = 0;
            if (!pe_.U32(at, &name) || !pe_.U32(at + 4, &data))
                return (*error = "bad resource entry"), false;
            Entry e;
            e.named = (name & 0x80000000u) != 0;
            e.directory = (data & 0x80000000u) != 0;
            e.offset = data & 0x7FFFFFFFu;
            if (e.named) {
                // The low 31 bits are an offset from the tree's root, not from this directory. The
                // text has a 16-bit length in UTF-16 units before it, so 4 units take 8 bytes.
                const uint32_t text = root_ + (name & 0x7FFFFFFFu);
                uint16_t length = 0;
                const uint8_t* chars = nullptr;
                if (!pe_.U16(text, &length) || !(chars = pe_.At(text + 2, 2u * length))) {
                    return (*error = "bad resource name"), false;
                }
                for (uint16_t c = 0; c < length; ++c) {
                    // Units are little-endian. One outside ASCII becomes '?', so such a name
                    // cannot compare equal to "PIPL".
                    const unsigned unit = chars[2 * c] | (chars[2 * c + 1] << 8);
                    e.name += unit < 0x80 ? static_cast<char>(unit) : '?';
                }
            } else {
                e.id = name;
            }
            out->push_back(e);
        }
        return true;
    }

    // The bytes a leaf entry describes.
    bool Data(uint32_t offset, std::vector<uint8_t>* out, std::string* error) const {
        uint32_t rva = 0, size = 0;
        if (!pe_.U32(root_ + offset, &rva) || !pe_.U32(root_ + offset + 4, &size)) {
            return (*error = "bad resource data entry"), false;
        }
        // The leaf stores an address relative to the image, unlike the tree's own offsets, so
        // `root_` is not added here.
        const uint8_t* p = pe_.At(rva, size);
        if (!p) return (*error = "resource data outside the file"), false;
        out->assign(p, p + size);
        return true;
    }

private:
    const PeImage& pe_;
    uint32_t root_;
};

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check for
// that.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(WindowsResourcesTest, HoldsTheGeneratedDescriptionAsPiplTypeId16000English) {
    VELMORA_NEEDS_WINDOWS_CROSS_BUILD();
    PeImage pe;
    std::string error;
    ASSERT_TRUE(pe.Load(VELMORA_WINDOWS_DIR "/Velmora.aex", &error)) << error;
    const Resources resources(pe);
    ASSERT_TRUE(resources.Present()) << "no resource section";

    std::vector<Entry> types;
    ASSERT_TRUE(resources.Entries(0, &types, &error)) << error;
    const Entry* pipl = nullptr;
    for (const Entry& t : types) {
        if (t.named && t.name == "PIPL") {
            EXPECT_EQ(pipl, nullptr) << "two PIPL types";
            pipl = &t;
        }
    }
    ASSERT_NE(pipl, nullptr) << "no resource type named PIPL";
    // Fatal, because the next step reads this offset as a directory.
    ASSERT_TRUE(pipl->directory);

    std::vector<Entry> ids;
    ASSERT_TRUE(resources.Entries(pipl->offset, &ids, &error)) << error;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(ids[0].named);
    EXPECT_EQ(ids[0].id, 16000u);
    ASSERT_TRUE(ids[0].directory);

    std::vector<Entry> languages;
    ASSERT_TRUE(resources.Entries(ids[0].offset, &languages, &error)) << error;
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_FALSE(languages[0].named);
    EXPECT_EQ(languages[0].id, 0x0409u);
    ASSERT_FALSE(languages[0].directory);

    std::vector<uint8_t> data;
    ASSERT_TRUE(resources.Data(languages[0].offset, &data, &error)) << error;
    const std::vector<uint8_t> generated = ReadFile(VELMORA_PIPL_PATH);
    // Without this check, a missing generated file and an empty resource would compare equal.
    ASSERT_FALSE(generated.empty()) << VELMORA_PIPL_PATH;
    EXPECT_EQ(data, generated);
}

}  // namespace
