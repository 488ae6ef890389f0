// Keeps the plug-in module mapped for the fuzz target's whole life. The code
// under test opens and closes the module for every input; libFuzzer's
// coverage counters live inside the module, and once the last close unmapped
// it the fuzzer would clear counters that are gone. One reference held here
// makes every later open and close a count change on the same mapping.
#pragma once

#include <cstdlib>
#include <dlfcn.h>

namespace velmora_fuzz {

inline void KeepPluginResident() {
    if (!dlopen(VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) std::abort();
}

}  // namespace velmora_fuzz
