#include "media_services_table.hpp"
#include "mpris_players.hpp"

namespace kiv::platform::linux_x11 {

namespace {

std::unique_ptr<MediaPlayers> media_players() { return make_mpris_players(); }

constexpr MediaServicesTable kTable{kMediaServicesVersion, media_players};

}  // namespace

}  // namespace kiv::platform::linux_x11

extern "C" __attribute__((visibility("default"))) const kiv::platform::linux_x11::MediaServicesTable*
kiv_media_services(std::uint32_t version) {
  using namespace kiv::platform::linux_x11;
  if (version != kMediaServicesVersion) return nullptr;
  return &kTable;
}
