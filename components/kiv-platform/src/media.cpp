#include "kiv/platform/media.hpp"

namespace kiv::platform {

const char* media_method_name(MediaMethod method) {
  switch (method) {
    case MediaMethod::Play: return "Play";
    case MediaMethod::Pause: return "Pause";
    case MediaMethod::PlayPause: return "PlayPause";
    case MediaMethod::Next: return "Next";
    case MediaMethod::Previous: break;
  }
  return "Previous";
}

}  // namespace kiv::platform
