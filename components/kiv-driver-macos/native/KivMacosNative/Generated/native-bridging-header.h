#include "kiv_bridge_core.h"
#include "kiv_driver_macos/kiv_driver_macos.h"
