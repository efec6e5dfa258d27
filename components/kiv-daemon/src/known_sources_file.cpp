#include "kiv/daemon/known_sources_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "asio.hpp"
#include "kiv/base/atomic_file.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_folder.hpp"

namespace kiv::daemon {

using kiv::base::err;

namespace {

// Far above what kMost sources take.
constexpr off_t kLargestFile = 256 * 1024;

struct Saver : std::enable_shared_from_this<Saver> {
  Saver(asio::io_context& context, kiv::base::UniqueFd open_folder, std::filesystem::path shown)
      : io(context), folder(std::move(open_folder)), folder_shown(std::move(shown)) {}
  asio::io_context& io;
  kiv::base::UniqueFd folder;
  std::filesystem::path folder_shown;
  std::weak_ptr<kiv::http::KnownSources> sources;
  std::atomic<bool> queued{false};

  // Changes made while a write is queued go with it.
  void changed() {
    if (queued.exchange(true)) return;
    post_to(io, [self = shared_from_this()] {
      self->queued = false;
      auto held = self->sources.lock();
      if (!held) return;
      kiv::base::AtomicWriteOptions options;
      options.mode = 0600;
      // Best effort: the sources are kept in memory whatever happens here.
      (void)kiv::base::replace_file_atomically_at(self->folder.get(), self->folder_shown, kKnownSourcesFile,
                                                  held->text(), options);
    });
  }
};

// The file's text, or why it was not read; nothing when there is none.
kiv::base::Result<std::string, std::string> read_sources(int folder, const std::filesystem::path& path) {
  int raw;
  do {
    raw = ::openat(folder, kKnownSourcesFile, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) return std::string();
    return err(kiv::base::lossy_utf8(path.native()) + ": " + kiv::base::os_error_text(errno));
  }
  kiv::base::UniqueFd fd(raw);
  if (auto trusted = kiv::base::check_private_file(fd.get(), path, kiv::base::kOthersMayNotReadOrWrite); !trusted)
    return err(kiv::base::lossy_utf8(path.native()) + " " + trusted.error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return err(kiv::base::os_error_text(errno));
  if (info.st_size > kLargestFile)
    return err(kiv::base::lossy_utf8(path.native()) + " holds more than " + std::to_string(kLargestFile) + " bytes");
  auto text = kiv::base::read_all(fd.get());
  if (!text) return err(kiv::base::lossy_utf8(path.native()) + ": " + kiv::base::os_error_text(text.error()));
  return std::move(text).value();
}

}  // namespace

kiv::base::Result<OpenedKnownSources, std::string> open_known_sources(asio::io_context& io,
                                                                      const std::filesystem::path& state_root) {
  auto control = state_root / "control";
  auto folder = kiv::base::open_private_folder(control);
  if (!folder)
    return err("refusing the folder of the known sources " + kiv::base::lossy_utf8(folder.error().where.native()) +
               ": " + folder.error().reason);
  OpenedKnownSources opened{std::make_shared<kiv::http::KnownSources>(), {}};
  auto text = read_sources(folder->get(), control / kKnownSourcesFile);
  if (text)
    opened.sources->load(*text);
  else
    opened.unread = std::move(text).error();
  auto saver = std::make_shared<Saver>(io, std::move(*folder), control);
  saver->sources = opened.sources;
  opened.sources->on_change([saver] { saver->changed(); });
  return opened;
}

}  // namespace kiv::daemon
