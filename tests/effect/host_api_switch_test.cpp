// The build for After Effects compiles the plug-in against the builder's
// header (VELMORA_HOST_API_HEADER) instead of our declarations of the host
// API. Built here with a header that includes our own declarations, the
// switch must change nothing: the build makes the module alone, and that
// module exports, describes and renders exactly what the normal one does.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/elf_exports.h"
#include "support/temp_dir.h"
#include "support/wintest_frames.h"

namespace {

using velmora_test::ReadText;

const std::string kSwitched = VELMORA_HOST_API_SWITCH_DIR;
const std::string kSwitchedModule = kSwitched + "/Velmora.so";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(HostApiSwitchTest, TheBuildMakesThePluginModuleAlone) {
    ASSERT_TRUE(Exists(kSwitchedModule));
    for (const char* other :
         {"velmora", "host_demo", "velmora_wintest", "tests", "standalone", "windows"}) {
        EXPECT_FALSE(Exists(kSwitched + "/" + other)) << other;
    }
}

TEST(HostApiSwitchTest, TheModuleExportsWhatTheNormalOneDoes) {
    std::vector<velmora_test::Export> normal, switched;
    std::string error;
    ASSERT_TRUE(velmora_test::DynamicExports(VELMORA_PLUGIN_PATH, &normal, &error)) << error;
    ASSERT_TRUE(velmora_test::DynamicExports(kSwitchedModule, &switched, &error)) << error;
    ASSERT_FALSE(normal.empty());
    ASSERT_EQ(switched.size(), normal.size());
    for (size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ(switched[i].name, normal[i].name);
        EXPECT_EQ(switched[i].type, normal[i].type) << normal[i].name;
    }
}

TEST(HostApiSwitchTest, TheResourceDescriptionIsTheSameBytes) {
    for (const char* name : {"Velmora.pipl", "Velmora.rc", "Velmora.r", "Info.plist.in"}) {
        const std::string normal = ReadText(std::string(VELMORA_BINARY_DIR) + "/resources/" + name);
        ASSERT_FALSE(normal.empty()) << name;
        EXPECT_EQ(ReadText(kSwitched + "/resources/" + name), normal) << name;
    }
}

TEST(HostApiSwitchTest, TheModuleRendersTheSameFramesBitForBit) {
    velmora_test::TempDir tmp;
    const std::string normal = tmp.path() + "/normal", switched = tmp.path() + "/switched";
    ASSERT_TRUE(velmora_test::RenderWithTestProgram(VELMORA_PLUGIN_PATH, normal));
    ASSERT_TRUE(velmora_test::RenderWithTestProgram(kSwitchedModule, switched));
    velmora_test::ExpectEveryRenderSucceeded(ReadText(switched + "/report.txt"));
    EXPECT_EQ(ReadText(switched + "/report.txt"), ReadText(normal + "/report.txt"));
    for (const char* name : velmora_test::kWintestRenders8) {
        EXPECT_EQ(velmora_test::Mismatch<PF_Pixel>(switched + "/" + name, normal + "/" + name), "")
            << name;
    }
    for (const char* name : velmora_test::kWintestRenders32) {
        EXPECT_EQ(velmora_test::Mismatch<PF_PixelFloat>(switched + "/" + name, normal + "/" + name),
                  "")
            << name;
    }
}

}  // namespace
