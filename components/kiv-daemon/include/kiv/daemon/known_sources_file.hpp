#pragma once
// The sources whose connections authenticated, kept across restarts in
// `<state root>/control/known-sources` (0600, in the private control
// folder): read once at start, written again when they change.

#include <filesystem>
#include <memory>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/http/known_sources.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::daemon {

inline constexpr const char* kKnownSourcesFile = "known-sources";

// The sources, with their saver installed (writes run on `io`, one at a
// time). A file that cannot be read or trusted is set aside: the sources
// start empty and the first change replaces it; the text says why.
struct OpenedKnownSources {
  std::shared_ptr<kiv::http::KnownSources> sources;
  std::string unread;  // why the file was not read, if it was not
};

kiv::base::Result<OpenedKnownSources, std::string> open_known_sources(boost::asio::io_context& io,
                                                                      const std::filesystem::path& state_root);

}  // namespace kiv::daemon
