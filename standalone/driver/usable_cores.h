#pragma once

namespace velmora_driver {

// The cores this process may run on (taskset, a farm's cpuset), at least 1.
int UsableCores();

}  // namespace velmora_driver
