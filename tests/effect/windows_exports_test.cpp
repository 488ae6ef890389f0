// The host resolves one name in the Windows module; anything more in its
// export table would be surface another module could bind to.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/pe_image.h"

namespace {

using velmora_test::PeImage;

struct Export {
    uint32_t ordinal;
    std::string name;  // empty: exported by ordinal only
    uint32_t rva;
};

// Every used slot of the export address table, with its name if it has one.
bool ReadExports(const PeImage& pe, std::vector<Export>* out, std::string* error) {
    const PeImage::DataDirectory dir = pe.DirectoryEntry(PeImage::kExport);
    if (dir.rva == 0 || dir.size < 40) return (*error = "no export directory"), false;
    uint32_t base = 0, functions = 0, names = 0, function_table = 0, name_table = 0,
             ordinal_table = 0;
    if (!pe.U32(dir.rva + 16, &base) || !pe.U32(dir.rva + 20, &functions) ||
        !pe.U32(dir.rva + 24, &names) || !pe.U32(dir.rva + 28, &function_table) ||
        !pe.U32(dir.rva + 32, &name_table) || !pe.U32(dir.rva + 36, &ordinal_table)) {
        return (*error = "export directory outside the file"), false;
    }
    if (names > functions) return (*error = "more export names than functions"), false;
    std::vector<std::string> name_of(functions);
    for (uint32_t j = 0; j < names; ++j) {
        uint32_t name_rva = 0;
        uint16_t index = 0;
        if (!pe.U32(name_table + 4 * j, &name_rva) || !pe.U16(ordinal_table + 2 * j, &index) ||
            index >= functions) {
            return (*error = "bad export name table"), false;
        }
        if (!pe.Text(name_rva, &name_of[index])) return (*error = "bad export name"), false;
    }
    for (uint32_t i = 0; i < functions; ++i) {
        uint32_t rva = 0;
        if (!pe.U32(function_table + 4 * i, &rva))
            return (*error = "bad export address table"), false;
        if (rva != 0) out->push_back({base + i, name_of[i], rva});
    }
    return true;
}

TEST(WindowsExportsTest, EntryPointFuncIsTheOnlyExportAndIsCode) {
    VELMORA_NEEDS_WINDOWS_CROSS_BUILD();
    PeImage pe;
    std::string error;
    ASSERT_TRUE(pe.Load(VELMORA_WINDOWS_DIR "/Velmora.aex", &error)) << error;
    EXPECT_EQ(pe.Machine(), PeImage::kMachineAmd64);
    EXPECT_NE(pe.Characteristics() & PeImage::kFileDll, 0) << "not a DLL";

    std::vector<Export> exports;
    ASSERT_TRUE(ReadExports(pe, &exports, &error)) << error;
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].name, "EntryPointFunc");
    // Not a forwarder (whose address points into the export directory) but
    // the function itself.
    const PeImage::Section* section = pe.SectionAt(exports[0].rva);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->characteristics & PeImage::kSectionExecute, 0u) << section->name;
}

}  // namespace
