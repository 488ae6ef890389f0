// GIMP 2.10 loads velmora:light-wrap from GEGL's plug-in folder as it
// starts: its GEGL opens the operation's module, which registers the
// operation once it has found the effect's module (it opens it to read the
// controls), and says nothing. The GEGL tool lists every registered operation
// outside the categories it hides (gegl_operation_test reads the category).
// GIMP's batch mode starts the same core as its window does, without one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_runner.h"
#include "support/open_hosts.h"
#include "support/temp_dir.h"

namespace velmora_test {
namespace {

TEST(GimpGeglTest, GimpLoadsTheOperationAndTheEffectAsItStarts) {
    VELMORA_NEEDS_FRONT_END(VELMORA_GEGL_BUILT, "the GEGL operation");
    VELMORA_NEEDS_HOST("gimp-2.10", "gimp");
    const TempDir dir;
    // Of the plug-ins, only Script-Fu, which runs the batch command: GIMP
    // starts every plug-in to query it when a user's folder is new.
    const std::string config = dir.path() + "/.config/GIMP/2.10";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(dir.path() + "/plug-ins");
    std::filesystem::create_directory_symlink("/usr/lib/gimp/2.0/plug-ins/script-fu",
                                              dir.path() + "/plug-ins/script-fu");
    std::ofstream(config + "/gimprc") << "(plug-in-path \"" << dir.path() << "/plug-ins\")\n";
    // No brushes, patterns or fonts: only the core and GEGL start. The
    // dynamic linker names each library the process opens, and who opened it.
    const RunResult gimp = RunOpenHost("gimp-2.10", {"-i", "-d", "-f", "-b", "(gimp-quit 0)"},
                                       dir.path(), "gimp", std::chrono::seconds(300),
                                       {"LD_DEBUG=files"});
    ASSERT_EQ(gimp.code, 0) << gimp.err;
    const std::string operation = VELMORA_BINARY_DIR "/gegl/velmora-light-wrap.so";
    EXPECT_NE(gimp.err.find("calling init: " + operation + "\n"), std::string::npos)
        << "GIMP did not open " << operation;
    EXPECT_NE(gimp.err.find("file=" VELMORA_BINARY_DIR "/Velmora.so [0];  dynamically loaded by " +
                            operation),
              std::string::npos)
        << "the operation did not open the effect's module";
    EXPECT_EQ(gimp.err.find("velmora:light-wrap"), std::string::npos) << "it said something";
}

}  // namespace
}  // namespace velmora_test
