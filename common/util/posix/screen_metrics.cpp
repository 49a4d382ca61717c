#include "common/util/platform_hooks.h"

namespace dm::platform {
// No screen natively: the densities keep their 96 dpi defaults.
void ReadScreenDensity() {}
}  // namespace dm::platform
