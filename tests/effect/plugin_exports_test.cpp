// The host resolves one name in the module; anything else the module exports
// could bind to another library's symbols in the host process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/elf_exports.h"

namespace {

using velmora_test::DynamicExports;
using velmora_test::Export;

TEST(PluginExportsTest, EntryPointFuncIsTheOnlyExport) {
    std::vector<Export> exports;
    std::string error;
    ASSERT_TRUE(DynamicExports(VELMORA_PLUGIN_PATH, &exports, &error)) << error;
    for (const Export& e : exports) {
        EXPECT_EQ(e.name, "EntryPointFunc") << "unexpected export";
        EXPECT_EQ(e.type, static_cast<unsigned>(STT_FUNC)) << e.name;
    }
    EXPECT_EQ(exports.size(), 1u);
}

}  // namespace
