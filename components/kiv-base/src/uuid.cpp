#include <chrono>
#include <cstdlib>
#include <mutex>

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kiv/base/uuid.hpp"

namespace kiv::base {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_digits(std::string_view digits, Uuid& out) {
  if (digits.size() != 32) return false;
  for (std::size_t k = 0; k < 16; ++k) {
    int high = hex_value(digits[2 * k]);
    int low = hex_value(digits[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    out.bytes[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

bool read_hyphenated(std::string_view text, Uuid& out) {
  if (text.size() != 36) return false;
  std::string digits;
  for (std::size_t k = 0; k < 36; ++k) {
    bool hyphen_place = k == 8 || k == 13 || k == 18 || k == 23;
    if (hyphen_place != (text[k] == '-')) return false;
    if (!hyphen_place) digits.push_back(text[k]);
  }
  return read_digits(digits, out);
}

// Random bytes from the kernel, drawn in blocks and handed out per thread:
// one system call serves many ids.
void fill_random(std::uint8_t* data, std::size_t size) {
  struct Pool {
    std::uint8_t bytes[512];
    std::size_t used = sizeof bytes;
    pid_t owner = 0;
  };
  thread_local Pool pool;
  // A forked child must not reuse the bytes its parent still holds.
  if (pid_t self = ::getpid(); pool.owner != self) {
    pool.owner = self;
    pool.used = sizeof pool.bytes;
  }
  while (size > 0) {
    if (pool.used == sizeof pool.bytes) {
      std::size_t filled = 0;
      while (filled < sizeof pool.bytes) {
        ssize_t got = ::getrandom(pool.bytes + filled, sizeof pool.bytes - filled, 0);
        if (got < 0) {
          if (errno == EINTR) continue;
          // No secure randomness at all, which no caller can work around.
          std::abort();
        }
        filled += static_cast<std::size_t>(got);
      }
      pool.used = 0;
    }
    std::size_t take = std::min(size, sizeof pool.bytes - pool.used);
    std::memcpy(data, pool.bytes + pool.used, take);
    pool.used += take;
    data += take;
    size -= take;
  }
}

// State of the last id made, so that later ids always sort after it.
struct V7State {
  std::mutex mutex;
  std::uint64_t last_ms = 0;
  // The 74 bits after the timestamp (12 + 62), as one counter.
  std::uint64_t high = 0;  // upper 12 bits
  std::uint64_t low = 0;   // lower 62 bits
  pid_t owner = 0;         // a forked child starts afresh instead of counting on from its parent's ids
};

V7State& v7_state() {
  static V7State state;
  return state;
}

std::uint64_t now_unix_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms) & 0xFFFFFFFFFFFFull;
}

}  // namespace

Uuid Uuid::new_v7() {
  std::uint8_t random[16];
  fill_random(random, sizeof random);
  std::uint64_t fresh_high = (static_cast<std::uint64_t>(random[0]) << 8 | random[1]) & 0x7FF;  // top bit clear: room to count
  std::uint64_t fresh_low = 0;
  for (int k = 2; k < 10; ++k) fresh_low = fresh_low << 8 | random[k];
  fresh_low &= (1ull << 62) - 1;

  V7State& state = v7_state();
  std::uint64_t ms, high, low;
  {
    std::lock_guard lock(state.mutex);
    ms = now_unix_ms();
    if (pid_t self = ::getpid(); state.owner != self) {
      state.owner = self;
      state.last_ms = 0;
    }
    if (ms > state.last_ms) {
      state.last_ms = ms;
      state.high = fresh_high;
      state.low = fresh_low;
    } else {
      // Same millisecond, or the clock went back: count up from the last id.
      ms = state.last_ms;
      if (++state.low == (1ull << 62)) {
        state.low = 0;
        if (++state.high == (1ull << 12)) {
          state.last_ms = ++ms;
          state.high = fresh_high;
          state.low = fresh_low;
        }
      }
    }
    high = state.high;
    low = state.low;
  }

  Uuid id;
  for (int k = 0; k < 6; ++k) id.bytes[k] = static_cast<std::uint8_t>(ms >> (40 - 8 * k));
  id.bytes[6] = static_cast<std::uint8_t>(0x70 | (high >> 8));
  id.bytes[7] = static_cast<std::uint8_t>(high);
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (low >> 56));
  for (int k = 9; k < 16; ++k) id.bytes[k] = static_cast<std::uint8_t>(low >> (8 * (15 - k)));
  return id;
}

Result<Uuid> Uuid::parse(std::string_view text) {
  Uuid id;
  bool ok = false;
  if (text.size() == 32) {
    ok = read_digits(text, id);
  } else if (text.size() == 36) {
    ok = read_hyphenated(text, id);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    ok = read_hyphenated(text.substr(1, 36), id);
  } else if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") {
    ok = read_hyphenated(text.substr(9), id);
  }
  if (!ok) return err("invalid UUID text");
  return id;
}

Result<Uuid> Uuid::parse_canonical(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed || parsed->to_string() != text) return err("UUID text is not canonical lower-case hyphenated");
  return parsed;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    out.push_back(kHex[bytes[k] >> 4]);
    out.push_back(kHex[bytes[k] & 0xF]);
  }
  return out;
}

bool Uuid::is_nil() const {
  for (auto b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

int Uuid::version() const { return bytes[6] >> 4; }

int Uuid::variant_bits() const { return bytes[8] >> 6; }

}  // namespace kiv::base
