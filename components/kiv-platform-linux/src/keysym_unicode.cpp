#include "keysym_unicode.hpp"

#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

namespace kiv::platform::linux_x11 {

namespace {

using ToUtf32 = decltype(&xkb_keysym_to_utf32);

ToUtf32 load_to_utf32() {
  void* library = ::dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  // Kept for the process's life.
  return reinterpret_cast<ToUtf32>(::dlsym(library, "xkb_keysym_to_utf32"));
}

}  // namespace

std::uint32_t keysym_to_utf32(std::uint32_t sym) {
  static const ToUtf32 to_utf32 = load_to_utf32();
  return to_utf32 ? to_utf32(static_cast<xkb_keysym_t>(sym)) : 0;
}

}  // namespace kiv::platform::linux_x11
