// The native side of the echo fixture bridge.

#include "kiv_bridge_echo/kiv_bridge_echo.h"

namespace kiv::bridge_echo::native {

EchoRecord echo_record(EchoRecord request) { return request; }

EchoRecord echo_plain(std::int64_t count, std::int32_t small, std::uint64_t big, double ratio, bool flag, Colour colour,
                      std::string text, std::vector<std::string> words, std::vector<std::int32_t> codes,
                      std::vector<std::uint8_t> data) {
  EchoRecord out;
  out.count = count;
  out.small = small;
  out.big = big;
  out.ratio = ratio;
  out.flag = flag;
  out.colour = colour;
  out.text = std::move(text);
  out.words = std::move(words);
  out.shorts = std::move(codes);
  out.data = std::move(data);
  return out;
}

std::int64_t text_length(std::string text) { return static_cast<std::int64_t>(text.size()); }

Colour next_colour(Colour colour) {
  switch (colour) {
    case Colour::Red:
      return Colour::Green;
    case Colour::Green:
      return Colour::Blue;
    case Colour::Blue:
      return Colour::Red;
  }
  return colour;
}

Empty make_empty() { return {}; }

struct CounterObject {
  std::int64_t next = 0;
};

namespace {
int live = 0;
}  // namespace

int live_counters() { return live; }

CounterObject* make_counter(std::int64_t start) {
  ++live;
  return new CounterObject{start};
}

std::int64_t counter_next(CounterObject* counter) { return counter ? counter->next++ : -1; }

void release(CounterObject* object) {
  if (object) --live;
  delete object;
}

}  // namespace kiv::bridge_echo::native
