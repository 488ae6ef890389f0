// An open host's plug-in loads into a host that reads and writes its own
// frames: the modules carry the effect driver alone, and need none of the
// libraries the velmora command reads and writes image files with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/elf_exports.h"
#include "support/open_hosts.h"

namespace velmora_test {
namespace {

struct OpenHostModule {
    bool built;
    const char* what;
    const char* file;  // in the build folder
};

TEST(OpenHostLibraries, ModulesNeedNoImageFileLibrary) {
    const OpenHostModule modules[] = {
        {VELMORA_GEGL_BUILT != 0, "the GEGL operation", "gegl/velmora-light-wrap.so"},
        {VELMORA_FREI0R_BUILT != 0, "the frei0r plug-in", "frei0r/velmora_light_wrap.so"},
        {VELMORA_FREI0R_BUILT != 0, "the frei0r plug-in", "frei0r/velmora_light_wrap_composite.so"},
    };
    const char* image_file_libraries[] = {"libOpenImageIO", "libImath", "libpng",
                                          "libtiff",        "libjpeg",  "libOpenColorIO"};
    for (const OpenHostModule& module : modules) {
        VELMORA_NEEDS_FRONT_END(module.built, module.what);
        const std::string path = std::string(VELMORA_BINARY_DIR) + "/" + module.file;
        std::vector<std::string> needed;
        std::string error;
        ASSERT_TRUE(NeededLibraries(path, &needed, &error)) << path << ": " << error;
        bool needs_cxx_runtime = false;  // the walk read the module's list
        for (const std::string& library : needed) {
            needs_cxx_runtime = needs_cxx_runtime || library.rfind("libstdc++", 0) == 0;
            for (const char* image_library : image_file_libraries)
                EXPECT_NE(library.rfind(image_library, 0), 0u) << module.file << " needs " << library;
        }
        EXPECT_TRUE(needs_cxx_runtime) << module.file;
    }
}

}  // namespace
}  // namespace velmora_test
