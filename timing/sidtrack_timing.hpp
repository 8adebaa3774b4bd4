// Installed as <sidtrack/timing.hpp>, where consumers of the timing library
// have always included it; the header itself is <sidtrack/timing/timing.hpp>.
#include "timing/timing.hpp"  // IWYU pragma: export
