#include "png_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/sha256.hpp"

namespace kiv::scan::detail {

namespace {

using Kind = ScanProducerError::Kind;

constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

ScanProducerError refused(std::string why) { return ScanProducerError::make(Kind::FixtureImageRefused, std::move(why)); }

// Follows the chunk headers (length, type) of a PNG as its bytes stream by.
class ChunkWalk {
 public:
  void feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      if (skip_ > 0) {
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size - i));
        skip_ -= step;
        i += step;
        position_ += step;
        continue;
      }
      if (ended_ || broken_) return;  // what follows IEND is not looked at
      header_[have_++] = data[i++];
      ++position_;
      if (have_ == header_.size()) {
        have_ = 0;
        take_header();
      }
    }
  }

  // The file's bytes ran whole through IEND and its check value.
  bool complete() const { return ended_ && skip_ == 0; }
  bool is_png() const { return signed_; }
  // Where the header chunks end: past the first IDAT chunk's header.
  std::uint64_t header_end() const { return header_end_; }

 private:
  void take_header() {
    if (!signed_) {
      signed_ = std::equal(kSignature.begin(), kSignature.end(), header_.begin());
      broken_ = !signed_;
      return;
    }
    std::uint64_t length = (std::uint64_t{header_[0]} << 24) | (std::uint64_t{header_[1]} << 16) |
                           (std::uint64_t{header_[2]} << 8) | header_[3];
    if (length > 0x7fffffff) {
      broken_ = true;
      return;
    }
    if (std::memcmp(&header_[4], "IDAT", 4) == 0 && header_end_ == 0) header_end_ = position_;
    if (std::memcmp(&header_[4], "IEND", 4) == 0) ended_ = true;
    skip_ = length + 4;  // the data and its CRC
  }

  std::array<std::uint8_t, 8> header_{};
  std::size_t have_ = 0;
  std::uint64_t skip_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t header_end_ = 0;
  bool signed_ = false;
  bool ended_ = false;
  bool broken_ = false;
};

bool leaves_folder(const std::filesystem::path& name) {
  if (name.is_absolute()) return true;
  for (const auto& step : name)
    if (step == "..") return true;
  return false;
}

// The folder the descriptor's file lies in, as the kernel resolved it.
bool opened_inside(int fd, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return false;
  std::filesystem::path root = std::filesystem::canonical(folder, error);
  if (error) return false;
  std::string prefix = root.native();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return real.native().starts_with(prefix);
}

kiv::base::Result<std::vector<std::uint8_t>, std::string> read_at(int fd, std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t have = 0;
  while (have < size) {
    ssize_t got = ::pread(fd, bytes.data() + have, size - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kiv::base::err(system_text(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

kiv::base::Result<ReadImage, ScanProducerError> read_fixture_image(const std::filesystem::path& fixture_dir,
                                                                   const std::string& file_name) {
  if (file_name.find('\0') != std::string::npos) return kiv::base::err(refused("the name holds a NUL character"));
  const std::filesystem::path name(file_name);
  if (leaves_folder(name)) {
    return kiv::base::err(refused(kiv::base::debug_quote(file_name) + " leaves the fixture directory"));
  }
  const std::filesystem::path path = fixture_dir / name;
  auto opened = open_regular(path);
  if (!opened) return kiv::base::err(ScanProducerError::make(Kind::FixtureImageMissing, display(path)));
  kiv::base::UniqueFd fd = std::move(opened).value();
  if (!opened_inside(fd.get(), fixture_dir)) {
    return kiv::base::err(refused(display(path) + " leads out of the fixture directory"));
  }
  auto stamp = kiv::base::file_stamp(fd.get());
  if (!stamp) return kiv::base::err(ScanProducerError::make(Kind::Io, system_text(errno)));

  // One pass: each block is hashed and walked while it is in the cache.
  kiv::base::Sha256 hasher;
  ChunkWalk walk;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBytes);
  std::uint64_t length = 0;
  for (;;) {
    ssize_t got = ::read(fd.get(), block.get(), kReadBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kiv::base::err(ScanProducerError::make(Kind::Io, system_text(errno)));
    if (got == 0) break;
    std::span<const std::uint8_t> bytes(block.get(), static_cast<std::size_t>(got));
    hasher.update(bytes);
    walk.feed(bytes.data(), bytes.size());
    length += bytes.size();
  }

  // The header chunks go to the decoder; without an IDAT chunk found, the
  // start of the file does (the decoder then says what is wrong).
  std::uint64_t header_size = walk.header_end() != 0 ? walk.header_end() : std::min<std::uint64_t>(length, 65536);
  auto header = read_at(fd.get(), 0, static_cast<std::size_t>(header_size));
  if (!header) return kiv::base::err(ScanProducerError::make(Kind::Io, std::move(header).error()));
  auto dimensions = png_dimensions(*header);
  if (!dimensions) return kiv::base::err(std::move(dimensions).error());
  if (!walk.complete()) {
    return kiv::base::err(ScanProducerError::make(Kind::Io, "PNG file is cut short: it ends before its IEND chunk"));
  }
  FixtureImageFile file{std::move(fd), length, hasher.finish(), *stamp};
  return ReadImage{std::move(file), *dimensions};
}

}  // namespace kiv::scan::detail
