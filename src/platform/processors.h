// How many processors this process may run on: its CPU affinity, which
// taskset, cgroups' cpusets and container limits narrow, rather than every
// processor of the machine.
#pragma once

namespace platform {

// At least 1.
int UsableProcessors();

}  // namespace platform
