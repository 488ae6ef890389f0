// A stand-in host with the effect linked in, for tests that drive the
// plug-in through EntryPointFunc as a host does.
#pragma once

#include <gtest/gtest.h>

#include "host.h"
#include "shell/plugin_export.h"

namespace velmora_test {

class HostTest : public ::testing::Test {
protected:
    HostTest() { host.SetEntryPoint(EntryPointFunc); }
    standin::Host host;
};

}  // namespace velmora_test
