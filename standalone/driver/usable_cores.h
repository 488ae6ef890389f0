#pragma once

namespace velmora_cli {

// The cores this process may run on (taskset, a farm's cpuset), at least 1.
int UsableCores();

}  // namespace velmora_cli
