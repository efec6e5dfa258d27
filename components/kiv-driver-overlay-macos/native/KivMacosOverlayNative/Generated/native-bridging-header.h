#include "kiv_bridge_core.h"
#include "kiv_driver_overlay_macos/kiv_driver_overlay_macos.h"
