// A stand-in host with the effect linked in, for tests that drive the
// plug-in through EntryPointFunc as a host does.
#pragma once

#include <gtest/gtest.h>

#include "standin/host.h"
#include "shell/plugin_export.h"
#include "standin/preferences.h"
#include "support/temp_dir.h"

namespace velmora_test {

class HostTest : public ::testing::Test {
protected:
    HostTest() {
        host.SetEntryPoint(EntryPointFunc);
        // Tests never read or write the user's own preferences.
        host.Prefs().SetDirectory(prefs_dir.path() + "/velmora");
    }
    standin::Host host;
    TempDir prefs_dir;
};

}  // namespace velmora_test
