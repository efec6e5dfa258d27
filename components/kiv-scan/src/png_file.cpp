#include "png_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files.hpp"
#include "kiv/base/sha256.hpp"

namespace kiv::scan::detail {

namespace {

using Kind = ScanProducerError::Kind;

constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::uint64_t kLongestChunk = 0x7fffffff;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

ScanProducerError refused(std::string why) { return ScanProducerError::make(Kind::FixtureImageRefused, std::move(why)); }
ScanProducerError io(std::string text) { return ScanProducerError::make(Kind::Io, std::move(text)); }

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Reads small pieces of a file at any offset through a window of the bytes
// around them: chunk headers close together cost one read, a far one a seek.
class Window {
 public:
  explicit Window(int fd, std::uint64_t length) : fd_(fd), length_(length), bytes_(new std::uint8_t[kWindowBytes]) {}

  // The `size` bytes at `offset` (at most 8), or an empty span past the end.
  kiv::base::Result<std::span<const std::uint8_t>, std::string> at(std::uint64_t offset, std::size_t size) {
    if (offset > length_ || length_ - offset < size) return std::span<const std::uint8_t>();
    if (offset < start_ || offset + size > start_ + held_) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, length_ - offset));
      std::size_t have = 0;
      while (have < want) {
        ssize_t got = ::pread(fd_, bytes_.get() + have, want - have, static_cast<off_t>(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return kiv::base::err(kiv::base::os_error_text(errno));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
      }
      start_ = offset;
      held_ = have;
      if (have < size) return std::span<const std::uint8_t>();  // shorter than its stamp said
    }
    return std::span<const std::uint8_t>(bytes_.get() + (offset - start_), size);
  }

 private:
  int fd_;
  std::uint64_t length_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t start_ = 0;
  std::size_t held_ = 0;
};

// What following a PNG's chunk headers found.
struct ChunkWalk {
  std::uint64_t header_end = 0;  // past the first IDAT chunk's header; 0: none
  bool complete = false;         // the file runs through IEND and its check value
  bool header_too_large = false;
  std::uint64_t header_bytes = 0;  // with header_too_large: up to the end of the chunk that passed the limit
};

std::uint64_t big_endian(std::span<const std::uint8_t> four) {
  return (std::uint64_t{four[0]} << 24) | (std::uint64_t{four[1]} << 16) | (std::uint64_t{four[2]} << 8) | four[3];
}

// Follows the chunk headers from the signature to IEND, seeking over each
// chunk's data; stops at a malformed header (the decoder names it) and as
// soon as the chunks before the image data pass the limit.
kiv::base::Result<ChunkWalk, std::string> walk_chunks(int fd, std::uint64_t length) {
  ChunkWalk walk;
  Window window(fd, length);
  auto signature = window.at(0, kSignature.size());
  if (!signature) return kiv::base::err(std::move(signature).error());
  if (signature->empty() || !std::equal(kSignature.begin(), kSignature.end(), signature->begin())) return walk;
  std::uint64_t position = kSignature.size();
  for (;;) {
    auto header = window.at(position, 8);
    if (!header) return kiv::base::err(std::move(header).error());
    if (header->empty()) return walk;  // cut short
    std::uint64_t size = big_endian(header->subspan(0, 4));
    if (size > kLongestChunk) return walk;
    const std::uint64_t next = position + 12 + size;  // header, data and check value
    if (walk.header_end == 0) {
      if (std::memcmp(header->data() + 4, "IDAT", 4) == 0) {
        walk.header_end = position + 8;
      } else if (next > kHeaderChunksLimit) {
        walk.header_too_large = true;
        walk.header_bytes = next;
        return walk;
      }
    }
    if (std::memcmp(header->data() + 4, "IEND", 4) == 0) {
      walk.complete = next <= length;  // what follows IEND is not looked at
      return walk;
    }
    position = next;
  }
}

// Opens the image without blocking; a path that is not a regular file is
// missing (a directory) or refused for what it is (a FIFO would block a
// read for ever, a device would flood it).
kiv::base::Result<kiv::base::UniqueFd, ScanProducerError> open_image(const std::filesystem::path& path) {
  auto not_regular = [&](mode_t mode) {
    if (S_ISDIR(mode)) return ScanProducerError::make(Kind::FixtureImageMissing, display(path));
    return refused(display(path) + " is " + special_file_kind(mode) + ", not a regular file");
  };
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd) {
    // A socket cannot be opened at all.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return kiv::base::err(not_regular(info.st_mode));
    return kiv::base::err(ScanProducerError::make(Kind::FixtureImageMissing, display(path)));
  }
  if (::fstat(fd.get(), &info) != 0) return kiv::base::err(io(kiv::base::os_error_text(errno)));
  if (!S_ISREG(info.st_mode)) return kiv::base::err(not_regular(info.st_mode));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return kiv::base::err(io(kiv::base::os_error_text(errno)));
  }
  return fd;
}

}  // namespace

kiv::base::Result<ReadImage, ScanProducerError> read_fixture_image(const std::filesystem::path& fixture_dir,
                                                                   const std::string& file_name) {
  if (file_name.find('\0') != std::string::npos) return kiv::base::err(refused("the name holds a NUL character"));
  const std::filesystem::path path = fixture_dir / std::filesystem::path(file_name);
  auto opened = open_image(path);
  if (!opened) return kiv::base::err(std::move(opened).error());
  kiv::base::UniqueFd fd = std::move(opened).value();
  auto stamp = kiv::base::file_stamp(fd.get());
  if (!stamp) return kiv::base::err(io(kiv::base::os_error_text(errno)));
  const std::uint64_t length = stamp->size;

  auto walk = walk_chunks(fd.get(), length);
  if (!walk) return kiv::base::err(io(std::move(walk).error()));
  if (walk->header_too_large) {
    return kiv::base::err(refused(display(path) + " holds at least " + std::to_string(walk->header_bytes) +
                                  " bytes of chunks before its image data, more than the " +
                                  mib(kHeaderChunksLimit) + " limit"));
  }
  // The header chunks go to the decoder; without an IDAT chunk found, the
  // start of the file does (the decoder then says what is wrong).
  std::uint64_t header_size = walk->header_end != 0 ? walk->header_end : std::min<std::uint64_t>(length, 65536);
  auto dimensions = png_file_dimensions(fd.get(), header_size);
  if (!dimensions) return kiv::base::err(std::move(dimensions).error());
  if (!walk->complete) return kiv::base::err(io("PNG file is cut short: it ends before its IEND chunk"));
  FixtureImageFile file{std::move(fd), length, *stamp};
  return ReadImage{std::move(file), *dimensions};
}

}  // namespace kiv::scan::detail

namespace kiv::scan {

kiv::base::Result<std::array<std::uint8_t, 32>, ScanProducerError> digest_image_file(int fd, std::uint64_t length) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
  kiv::base::Sha256 hasher;
  std::uint64_t done = 0;
  while (done < length) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - done));
    ssize_t got = ::pread(fd, block.get(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kiv::base::err(detail::io(kiv::base::os_error_text(errno)));
    if (got == 0) return kiv::base::err(detail::io("the file changed after it was read"));
    hasher.update(std::span<const std::uint8_t>(block.get(), static_cast<std::size_t>(got)));
    done += static_cast<std::uint64_t>(got);
  }
  return hasher.finish();
}

}  // namespace kiv::scan
