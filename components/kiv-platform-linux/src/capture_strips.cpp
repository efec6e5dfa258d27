#include "capture_strips.hpp"

#include "x11.hpp"

#include "kiv/base/bgrx_pixels.hpp"
#include "kiv/base/cores.hpp"
#include "kiv/base/png_bands.hpp"
#include "kiv/platform/module_loader.hpp"

#include <X11/Xlib-xcb.h>
#include <sys/mman.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::platform::linux_x11 {

namespace {

constexpr std::size_t kMaxLanes = 8;
// Slots per lane: the server copies ahead of a lane whose thread is slow.
constexpr std::size_t kSlotsPerLane = 2;

// Rows [first, end) of the rectangle, taken in order by one thread.
struct Lane {
  int first = 0;
  int end = 0;
};

struct Strip {
  std::size_t lane = 0;
  std::size_t slot = 0;
  int first_row = 0;
  int rows = 0;
};

// Strips the server has copied, waiting for their lane's thread; and which
// slots hold a strip not yet handed on.
class StripQueue {
 public:
  StripQueue(std::size_t lanes, std::size_t slots) : pending_(lanes), work_(lanes), busy_(slots, false) {}

  // A free slot, taken until `done`; nothing when every slot is taken.
  std::optional<std::size_t> try_take_free_slot() {
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < busy_.size(); ++slot) {
      if (!busy_[slot]) {
        busy_[slot] = true;
        return slot;
      }
    }
    return std::nullopt;
  }
  // The same, waiting while every slot is taken.
  std::size_t take_free_slot() {
    std::unique_lock lock(mutex_);
    std::size_t slot = 0;
    freed_.wait(lock, [&] {
      for (slot = 0; slot < busy_.size(); ++slot) {
        if (!busy_[slot]) return true;
      }
      return false;
    });
    busy_[slot] = true;
    return slot;
  }
  void push(Strip strip) {
    {
      std::lock_guard lock(mutex_);
      pending_[strip.lane].push_back(strip);
    }
    work_[strip.lane].notify_one();
  }
  // The next strip of `lane`; nothing once closed and none is left.
  std::optional<Strip> pop(std::size_t lane) {
    std::unique_lock lock(mutex_);
    work_[lane].wait(lock, [&] { return closed_ || !pending_[lane].empty(); });
    if (pending_[lane].empty()) return std::nullopt;
    Strip strip = pending_[lane].front();
    pending_[lane].pop_front();
    return strip;
  }
  void done(std::size_t slot) {
    {
      std::lock_guard lock(mutex_);
      busy_[slot] = false;
    }
    freed_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    for (auto& lane : work_) lane.notify_all();
  }

 private:
  std::mutex mutex_;
  std::vector<std::deque<Strip>> pending_;
  std::vector<std::condition_variable> work_;  // one per lane
  std::condition_variable freed_;
  std::vector<bool> busy_;
  bool closed_ = false;
};

// MIT-SHM's GetImage sent through the connection's XCB side, so that the
// server has the next strips' requests while it copies one: no round trip
// between strips. (Xlib's XShmGetImage waits for each reply.)
unsigned int send_shm_get_image(xcb_connection_t* c, ::Window root, const XShmSegmentInfo& info, int x, int y,
                                int width, int height, std::size_t offset) {
  return xcb_shm_get_image(c, static_cast<xcb_drawable_t>(root), static_cast<std::int16_t>(x),
                           static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                           static_cast<std::uint16_t>(height), 0xffffffffu, XCB_IMAGE_FORMAT_Z_PIXMAP,
                           static_cast<xcb_shm_seg_t>(info.shmseg), static_cast<std::uint32_t>(offset))
      .sequence;
}

// True when the server copied the strip of request `sequence`.
bool copied_strip(xcb_connection_t* c, unsigned int sequence) {
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(c, sequence, &error);
  const bool ok = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  return ok;
}

bool bgrx_layout(const XImage& image) {
  return std::endian::native == std::endian::little && image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
         image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

struct ImageHolder {
  XImage* image = nullptr;
  ~ImageHolder() {
    if (image) {
      image->data = nullptr;  // the segment's, not the image's
      XDestroyImage(image);
    }
  }
};

// Rows of `lane` from the first one on: `pixels` holds `rows` rows of BGRX
// pixels `stride` bytes apart.
using StripSink = std::function<void(std::size_t lane, const std::uint8_t* pixels, std::size_t stride, int first_row,
                                     int rows)>;

// The server's BGRX pixels of the rectangle, strip by strip: the lanes take
// turns, so that every lane's thread has work while the server copies.
// Nothing when the pixels are not BGRX or shared memory is unavailable;
// false when a copy failed.
std::optional<bool> copy_in_strips(XConnection& x, int left, int top, int width, const std::vector<Lane>& lanes,
                                   CaptureSegment& segment, std::size_t strip_bytes, const StripSink& sink) {
  if (!x.extensions().shm() || width <= 0 || lanes.empty()) return std::nullopt;
  Display* d = x.display();
  XShmSegmentInfo layout{};
  // One image describes every strip: its height and place in the segment
  // change from strip to strip.
  ImageHolder holder;
  holder.image = XShmCreateImage(d, DefaultVisual(d, x.screen()), static_cast<unsigned>(DefaultDepth(d, x.screen())),
                                 ZPixmap, nullptr, &layout, static_cast<unsigned>(width), 1);
  if (!holder.image || !bgrx_layout(*holder.image)) return std::nullopt;
  XImage& image = *holder.image;
  const auto stride = static_cast<std::size_t>(image.bytes_per_line);
  int tallest = 0;
  for (const Lane& lane : lanes) tallest = std::max(tallest, lane.end - lane.first);
  if (tallest <= 0) return std::nullopt;
  const int strip_rows = static_cast<int>(std::clamp<std::size_t>(strip_bytes / stride, 1, std::size_t(tallest)));

  // The strips in the order the server copies them: the lanes in turn.
  std::vector<Strip> order;
  for (int offset = 0; offset < tallest; offset += strip_rows) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const int first = lanes[i].first + offset;
      if (first < lanes[i].end) order.push_back(Strip{i, 0, first, std::min(strip_rows, lanes[i].end - first)});
    }
  }
  const std::size_t slots = std::min(order.size(), lanes.size() * kSlotsPerLane);
  const std::size_t slot_bytes = stride * static_cast<std::size_t>(strip_rows);
  XShmSegmentInfo* info = segment.acquire(x, slot_bytes * slots);
  if (!info) return std::nullopt;
  image.obdata = reinterpret_cast<char*>(info);
  const auto pixels_of = [&](const Strip& strip) {
    return reinterpret_cast<const std::uint8_t*>(info->shmaddr) + strip.slot * slot_bytes;
  };

  StripQueue queue(lanes.size(), slots);
  std::vector<unsigned int> sequences(order.size());
  std::vector<std::thread> helpers;
  // Memory that runs out below stops the helpers before it leaves.
  struct Joined {
    StripQueue& queue;
    std::vector<std::thread>& helpers;
    ~Joined() {
      queue.close();
      for (auto& helper : helpers)
        if (helper.joinable()) helper.join();
    }
  } const joined{queue, helpers};
  // A thread started while a module loads would wait for the load (a
  // screen read starts loading recognition as it captures): the lanes are
  // then handed on here.
  if (lanes.size() > 1 && !modules_loading()) {
    helpers.reserve(lanes.size());
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      try {
        helpers.emplace_back([&, lane] {
          while (auto strip = queue.pop(lane)) {
            sink(lane, pixels_of(*strip), stride, strip->first_row, strip->rows);
            queue.done(strip->slot);
          }
        });
      } catch (...) {
        // Lanes without a thread are handed on here, in the same order.
        break;
      }
    }
  }
  // Requests go out as slots come free (any slot: a slow lane holds only
  // its own), up to one per slot ahead of the strip awaited; the strips are
  // handed on in the order they were asked.
  xcb_connection_t* c = XGetXCBConnection(d);
  std::size_t sent = 0;
  bool copied = true;
  std::size_t awaited = 0;
  for (std::size_t k = 0; k < order.size() && copied; ++k, awaited = k) {
    // Never wait for a lane while a copied strip waits to be handed on:
    // wait for a slot only when no request is out.
    for (; sent < order.size() && sent < k + slots; ++sent) {
      const std::optional<std::size_t> free = queue.try_take_free_slot();
      const std::size_t slot = free ? *free : sent == k ? queue.take_free_slot() : slots;
      if (slot == slots) break;
      order[sent].slot = slot;
      sequences[sent] = send_shm_get_image(c, x.root(), *info, left, top + order[sent].first_row, width,
                                           order[sent].rows, slot * slot_bytes);
    }
    xcb_flush(c);
    copied = copied_strip(c, sequences[k]);
    if (!copied) {
      awaited = k + 1;
      break;
    }
    const Strip& strip = order[k];
    if (strip.lane < helpers.size()) {
      queue.push(strip);
    } else {
      sink(strip.lane, pixels_of(strip), stride, strip.first_row, strip.rows);
      queue.done(strip.slot);
    }
  }
  // Replies not waited for are dropped as they come.
  if (xcb_connection_has_error(c)) {
    x.mark_lost();  // Xlib must not use it any more
  } else {
    for (std::size_t k = awaited; k < sent; ++k) xcb_discard_reply(c, sequences[k]);
  }
  queue.close();
  for (auto& helper : helpers) helper.join();
  return copied;
}

std::vector<Lane> even_lanes(int height, std::size_t count) {
  std::vector<Lane> lanes(std::max<std::size_t>(1, count));
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    lanes[i] = Lane{static_cast<int>(std::int64_t{height} * std::int64_t(i) / std::int64_t(lanes.size())),
                    static_cast<int>(std::int64_t{height} * std::int64_t(i + 1) / std::int64_t(lanes.size()))};
  }
  return lanes;
}

// Maps fresh pages in one call rather than one fault per page. Advice only.
void populate(const void* start, std::size_t length) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(start) + length - first,
          MADV_POPULATE_WRITE);
}

}  // namespace

std::optional<RgbaImage> capture_in_strips(XConnection& x, int left, int top, int width, int height,
                                           CaptureSegment& segment, std::size_t strip_bytes) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  const std::size_t length = row_bytes * static_cast<std::size_t>(height);
  RgbaImage out{width, height, {}};
  out.rgba.reserve(length);
  populate(out.rgba.data(), length);
  out.rgba.resize(length);
  const std::size_t lanes = std::min({kiv::base::usable_cores(), kMaxLanes, std::max<std::size_t>(1, length >> 20)});
  std::uint8_t* rgba = out.rgba.data();
  auto copied = copy_in_strips(x, left, top, width, even_lanes(height, lanes), segment, strip_bytes,
                               [&](std::size_t, const std::uint8_t* pixels, std::size_t stride, int first_row, int rows) {
                                 std::uint8_t* dst = rgba + static_cast<std::size_t>(first_row) * row_bytes;
                                 for (int row = 0; row < rows; ++row, pixels += stride, dst += row_bytes) {
                                   kiv::base::bgrx_to_rgba(pixels, dst, static_cast<std::size_t>(width), false);
                                 }
                               });
  if (!copied || !*copied) return std::nullopt;
  return out;
}

std::optional<Result<PngImage>> capture_png_in_strips(XConnection& x, int left, int top, int width, int height,
                                                      CaptureSegment& segment, std::size_t strip_bytes) {
  if (width <= 0 || height <= 0) return std::nullopt;
  auto planned = kiv::base::PngBands::plan(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                           kiv::base::usable_cores());
  if (!planned) return Result<PngImage>(fail(ErrorKind::failed, "cannot encode the capture: " + planned.error()));
  kiv::base::PngBands& bands = *planned;
  std::vector<Lane> lanes;
  for (std::size_t i = 0; i < bands.band_count(); ++i) {
    lanes.push_back(Lane{static_cast<int>(bands.first_row(i)), static_cast<int>(bands.end_row(i))});
  }
  auto copied = copy_in_strips(x, left, top, width, lanes, segment, strip_bytes,
                               [&](std::size_t lane, const std::uint8_t* pixels, std::size_t stride, int, int rows) {
                                 bands.add_rows(lane, pixels, stride, static_cast<std::uint32_t>(rows),
                                                kiv::base::PixelOrder::bgrx);
                               });
  if (!copied || !*copied) return std::nullopt;
  auto png = bands.finish();
  if (!png) return Result<PngImage>(fail(ErrorKind::failed, "cannot encode the capture: " + png.error()));
  return Result<PngImage>(PngImage{width, height, std::move(*png)});
}

}  // namespace kiv::platform::linux_x11
