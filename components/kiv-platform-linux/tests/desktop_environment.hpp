#pragma once
// The desktop the tests of this binary share: Xvfb with openbox, started
// once per test process.

#include "x_desktop.hpp"

namespace kiv::test {

XDesktop& shared_desktop();

}  // namespace kiv::test
