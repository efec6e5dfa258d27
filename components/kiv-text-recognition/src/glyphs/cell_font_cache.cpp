#include "glyphs/cell_font_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/siphash.hpp"
#include "kiv/base/trusted_files.hpp"

namespace kiv::text_recognition {

namespace {

constexpr std::string_view kMagic = "kiv cell fonts 1\n";
// A cell larger than this, or a file larger than this, is no cache of ours.
constexpr int kLargestCellSide = 256;
constexpr std::size_t kLargestFile = std::size_t{16} << 20;

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t checksum(std::string_view bytes) {
  kiv::base::SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

// Reads what put_u32 and put_u64 wrote; fails past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool u32(std::uint32_t& value) {
    if (bytes_.size() - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
    return true;
  }
  bool u64(std::uint64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
    return true;
  }
  bool take(std::size_t count, std::string_view& out) {
    if (bytes_.size() - at_ < count) return false;
    out = bytes_.substr(at_, count);
    at_ += count;
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

bool side(std::uint32_t value, std::uint32_t least) { return value >= least && value <= kLargestCellSide; }

std::optional<std::vector<CellFont>> parse_fonts(Reader& in) {
  std::uint32_t count = 0;
  if (!in.u32(count) || count > 4096) return std::nullopt;
  std::vector<CellFont> fonts;
  for (std::uint32_t f = 0; f < count; ++f) {
    std::uint32_t width = 0, ascent = 0, descent = 0, glyphs = 0;
    if (!in.u32(width) || !in.u32(ascent) || !in.u32(descent) || !in.u32(glyphs)) return std::nullopt;
    if (!side(width, 1) || !side(ascent, 1) || !side(descent, 0) || glyphs == 0 || glyphs > '~' - '!' + 1)
      return std::nullopt;
    CellFont font;
    font.width = static_cast<int>(width);
    font.ascent = static_cast<int>(ascent);
    font.descent = static_cast<int>(descent);
    const auto cell = static_cast<std::size_t>(font.width * font.height());
    char last = 0;
    for (std::uint32_t g = 0; g < glyphs; ++g) {
      std::string_view character, ink;
      if (!in.take(1, character) || !in.take(cell, ink)) return std::nullopt;
      const char c = character[0];
      if (c < '!' || c > '~' || c <= last) return std::nullopt;
      last = c;
      CellFont::Glyph glyph{c, std::vector<std::uint8_t>(cell)};
      bool inked = false;
      for (std::size_t i = 0; i < cell; ++i) {
        if (ink[i] != 0 && ink[i] != 1) return std::nullopt;
        glyph.ink[i] = static_cast<std::uint8_t>(ink[i]);
        inked = inked || ink[i] == 1;
      }
      if (!inked) return std::nullopt;
      font.glyphs.push_back(std::move(glyph));
    }
    for (const CellFont::Glyph& glyph : font.glyphs) font.by_ink[glyph.ink] += glyph.character;
    fonts.push_back(std::move(font));
  }
  return fonts;
}

}  // namespace

std::optional<std::filesystem::path> cell_font_cache_file() {
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (cache_home && cache_home[0] == '/') return std::filesystem::path(cache_home) / "kiv" / "cell-fonts";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".cache" / "kiv" / "cell-fonts";
  return std::nullopt;
}

std::optional<std::string> cell_font_key(std::vector<std::string> files) {
  std::sort(files.begin(), files.end());
  std::string key;
  for (const std::string& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    key += file + ' ' + std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) + '.' +
           std::to_string(info.st_mtim.tv_nsec) + ' ' + std::to_string(info.st_ctim.tv_sec) + '.' +
           std::to_string(info.st_ctim.tv_nsec) + '\n';
  }
  return key;
}

std::optional<std::vector<CellFont>> read_cell_font_cache(const std::filesystem::path& cache, const std::string& key) {
  auto fd = kiv::base::open_nofollow(cache, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  if (!kiv::base::check_private_file(fd->get(), cache, kiv::base::kOthersMayNotWrite)) return std::nullopt;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kLargestFile) return std::nullopt;
  auto bytes = kiv::base::read_all(fd->get());
  if (!bytes || bytes->size() > kLargestFile) return std::nullopt;
  const std::string_view all(*bytes);
  // the magic, the key's length and the key, the fonts, then the checksum of
  // everything before it
  if (all.size() < kMagic.size() + 8 || all.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  Reader tail(all.substr(all.size() - 8));
  std::uint64_t sum = 0;
  if (!tail.u64(sum) || sum != checksum(all.substr(0, all.size() - 8))) return std::nullopt;
  Reader in(all.substr(kMagic.size(), all.size() - 8 - kMagic.size()));
  std::uint64_t key_size = 0;
  std::string_view kept_key;
  if (!in.u64(key_size) || key_size != key.size() || !in.take(key.size(), kept_key) || kept_key != key)
    return std::nullopt;
  auto fonts = parse_fonts(in);
  if (!fonts || !in.done()) return std::nullopt;
  return fonts;
}

void write_cell_font_cache(const std::filesystem::path& cache, const std::string& key,
                           const std::vector<CellFont>& fonts) {
  try {
    std::string out(kMagic);
    put_u64(out, key.size());
    out += key;
    put_u32(out, static_cast<std::uint32_t>(fonts.size()));
    for (const CellFont& font : fonts) {
      put_u32(out, static_cast<std::uint32_t>(font.width));
      put_u32(out, static_cast<std::uint32_t>(font.ascent));
      put_u32(out, static_cast<std::uint32_t>(font.descent));
      put_u32(out, static_cast<std::uint32_t>(font.glyphs.size()));
      for (const CellFont::Glyph& glyph : font.glyphs) {
        out += glyph.character;
        out.append(reinterpret_cast<const char*>(glyph.ink.data()), glyph.ink.size());
      }
    }
    put_u64(out, checksum(out));
    if (!kiv::base::create_private_dirs(cache.parent_path())) return;
    kiv::base::AtomicWriteOptions options;
    options.sync_folder = false;
    (void)kiv::base::replace_file_atomically(cache, out, options);
  } catch (...) {
    // no memory for it: the next process reads the fonts again
  }
}

}  // namespace kiv::text_recognition
