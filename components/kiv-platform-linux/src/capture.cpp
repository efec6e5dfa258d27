#include "capture.hpp"

#include "capture_strips.hpp"
#include "x11.hpp"

#include "kiv/base/bgrx_pixels.hpp"
#include "kiv/base/cores.hpp"
#include "kiv/base/png_bands.hpp"
#include "kiv/platform/module_loader.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

namespace kiv::platform::linux_x11 {

namespace {

// How long a freshly redirected window is given to repaint into its new
// off-screen storage (the server asks the client to redraw it).
constexpr auto kRedirectSettle = std::chrono::milliseconds(100);
// Redirected windows remembered per connection (a forgotten one settles again).
constexpr std::size_t kMaxRemembered = 256;
// Pixel conversion: a band smaller than this is not worth a thread.
constexpr std::size_t kMinConvertBandBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxConvertBands = 8;

struct ImageHolder {
  XImage* image = nullptr;
  ~ImageHolder() {
    if (image) XDestroyImage(image);
  }
};

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long value = (pixel & mask) >> shift;
  unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(max == 255 ? value : (value * 255 + max / 2) / max);
}

// A screen's worth of fresh memory costs a page fault per 4 KiB page when
// touched page by page; `advice` (huge pages, or populating the page tables
// in one go) makes that a few faults or none. Advice only: a kernel that
// refuses it changes nothing but the speed.
void advise(const void* start, std::size_t length, int advice) {
  constexpr std::size_t kPage = 4096;
  auto first = reinterpret_cast<std::uintptr_t>(start) & ~std::uintptr_t{kPage - 1};
  auto end = reinterpret_cast<std::uintptr_t>(start) + length;
  madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// The colours of a colormapped visual (PseudoColor, StaticColor, GrayScale,
// StaticGray: depth 8 servers), by pixel value; empty for the visuals whose
// pixels hold their colour (TrueColor, DirectColor).
using Palette = std::vector<std::array<std::uint8_t, 3>>;

const char* visual_class_name(int visual_class) {
  switch (visual_class) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "unknown";
  }
}

Result<Palette> palette_of(XConnection& x, const Visual* visual, Colormap colormap) {
  if (visual == nullptr) return Palette{};
  const int visual_class = visual->c_class;
  if (visual_class == TrueColor || visual_class == DirectColor) return Palette{};
  if (visual_class < StaticGray || visual_class > PseudoColor || visual->map_entries <= 0 ||
      visual->map_entries > 4096 || colormap == None) {
    return fail(ErrorKind::unsupported, std::string("cannot convert the pixels of a ") +
                                            visual_class_name(visual_class) + " visual with " +
                                            std::to_string(visual->map_entries) + " colormap entries");
  }
  std::vector<XColor> colors(static_cast<std::size_t>(visual->map_entries));
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i].pixel = i;
  ErrorTrap trap(x.display());
  XQueryColors(x.display(), colormap, colors.data(), static_cast<int>(colors.size()));
  if (!trap.sync()) return fail(ErrorKind::failed, "cannot read the colormap: " + trap.describe());
  Palette palette(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) {
    palette[i] = {static_cast<std::uint8_t>(colors[i].red >> 8), static_cast<std::uint8_t>(colors[i].green >> 8),
                  static_cast<std::uint8_t>(colors[i].blue >> 8)};
  }
  return palette;
}

// The rows of a 32-bit little-endian image into `dst`, in bands on as many
// threads as the image is worth and the machine has.
void convert_rows(const XImage& image, std::uint8_t* dst, bool with_alpha) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const auto convert = [&](std::size_t first, std::size_t end) {
    for (std::size_t y = first; y < end; ++y) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(image.data) + y * static_cast<std::size_t>(image.bytes_per_line);
      kiv::base::bgrx_to_rgba(src, dst + y * width * 4, width, with_alpha);
    }
  };
  // No threads while a module loads: they would wait for the load.
  const std::size_t cores = kiv::platform::modules_loading() ? 1 : kiv::base::usable_cores();
  const std::size_t bands = std::max<std::size_t>(1, std::min({cores, kMaxConvertBands, width * height * 4 / kMinConvertBandBytes}));
  std::vector<std::thread> helpers;
  std::size_t done_from = bands;
  for (std::size_t band = 1; band < bands; ++band) {
    try {
      helpers.emplace_back(convert, height * band / bands, height * (band + 1) / bands);
    } catch (...) {
      done_from = band;  // no more threads (or no memory for one): the rest here
      break;
    }
  }
  convert(0, height / bands);
  if (done_from < bands) convert(height * done_from / bands, height);
  for (auto& helper : helpers) helper.join();
}

RgbaImage to_rgba(XImage* image, bool with_alpha, const Palette& palette = {}) {
  RgbaImage out{image->width, image->height, {}};
  const std::size_t length = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4;
  out.rgba.reserve(length);
  advise(out.rgba.data(), length, MADV_HUGEPAGE);
  advise(out.rgba.data(), length, MADV_POPULATE_WRITE);
  out.rgba.resize(length);
  std::uint8_t* dst = out.rgba.data();
  const bool fast = std::endian::native == std::endian::little && palette.empty() && image->bits_per_pixel == 32 &&
                    image->byte_order == LSBFirst && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                    image->blue_mask == 0xff;
  if (fast) {
    convert_rows(*image, dst, with_alpha);
    return out;
  }
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x, dst += 4) {
      unsigned long pixel = XGetPixel(image, x, y);
      if (!palette.empty()) {
        const auto& colour = palette[pixel < palette.size() ? pixel : 0];
        dst[0] = colour[0];
        dst[1] = colour[1];
        dst[2] = colour[2];
        dst[3] = 255;
        continue;
      }
      dst[0] = channel(pixel, image->red_mask);
      dst[1] = channel(pixel, image->green_mask);
      dst[2] = channel(pixel, image->blue_mask);
      dst[3] = with_alpha ? static_cast<std::uint8_t>(pixel >> 24) : 255;
    }
  }
  return out;
}

std::optional<RgbaImage> shm_capture(XConnection& x, int left, int top, int width, int height,
                                     const Palette& palette, CaptureSegment& segment) {
  if (!x.extensions().shm()) return std::nullopt;
  Display* d = x.display();
  Visual* visual = DefaultVisual(d, x.screen());
  int depth = DefaultDepth(d, x.screen());
  XShmSegmentInfo layout{};
  ImageHolder holder;
  holder.image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &layout,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!holder.image) return std::nullopt;
  const auto size = static_cast<std::size_t>(holder.image->bytes_per_line) * static_cast<std::size_t>(height);
  XShmSegmentInfo* info = segment.acquire(x, size);
  if (!info) return std::nullopt;
  holder.image->obdata = reinterpret_cast<char*>(info);
  holder.image->data = info->shmaddr;
  std::optional<RgbaImage> out;
  {
    ErrorTrap trap(d);
    if (XShmGetImage(d, x.root(), holder.image, left, top, AllPlanes) && trap.sync()) {
      advise(info->shmaddr, size, MADV_POPULATE_READ);
      out = to_rgba(holder.image, false, palette);
    }
  }
  holder.image->data = nullptr;  // not ours to free
  return out;
}

// `visual` supplies the colour masks, which images of pixmaps lack.
Result<RgbaImage> get_image(XConnection& x, Drawable drawable, int left, int top, int width, int height,
                            bool with_alpha, const Visual* visual = nullptr, const Palette& palette = {}) {
  ErrorTrap trap(x.display());
  ImageHolder holder;
  holder.image = XGetImage(x.display(), drawable, left, top, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!holder.image || trap.failed()) {
    return fail(ErrorKind::failed, "window capture returned no image sample");
  }
  if (visual && holder.image->red_mask == 0) {
    holder.image->red_mask = visual->red_mask;
    holder.image->green_mask = visual->green_mask;
    holder.image->blue_mask = visual->blue_mask;
  }
  return to_rgba(holder.image, with_alpha, palette);
}

struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool intersects(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// True when no viewable window above `toplevel` overlaps `box` (root coordinates).
bool unobscured(XConnection& x, ::Window toplevel, const Box& box) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ErrorTrap trap(x.display());
  if (!XQueryTree(x.display(), x.root(), &root, &parent, &children, &count) || trap.failed()) return false;
  bool above = false, clear = true;
  for (unsigned int i = 0; i < count && clear; ++i) {
    if (children[i] == toplevel) {
      above = true;
      continue;
    }
    if (!above) continue;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x.display(), children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) {
      continue;
    }
    Box other{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    if (other.intersects(box)) clear = false;
  }
  if (children) XFree(children);
  return clear && above;
}

bool compositor_running(XConnection& x) {
  std::string selection = "_NET_WM_CM_S" + std::to_string(x.screen());
  return XGetSelectionOwner(x.display(), x.atom(selection.c_str())) != None;
}

// The whole pixels of `root_region` that lie on the root window.
Box on_root(XConnection& x, Rect root_region) {
  int root_w = DisplayWidth(x.display(), x.screen());
  int root_h = DisplayHeight(x.display(), x.screen());
  return Box{std::max(0, int(std::floor(root_region.x))), std::max(0, int(std::floor(root_region.y))),
             std::min(root_w, int(std::ceil(root_region.x + root_region.width))),
             std::min(root_h, int(std::ceil(root_region.y + root_region.height)))};
}

// What the screen shows of a window's client area, and where.
Result<WindowImage> shown_on_screen(XConnection& x, Rect client_area, CaptureSegment* kept) {
  auto image = capture_root(x, client_area, kept);
  if (!image.ok()) return kiv::base::err(image.error());
  Box box = on_root(x, client_area);
  return WindowImage{std::move(*image), Rect{double(box.x0), double(box.y0), double(box.x1 - box.x0),
                                             double(box.y1 - box.y0)}};
}

}  // namespace

Result<RgbaImage> capture_root(XConnection& x, Rect root_region, CaptureSegment* kept) {
  Box box = on_root(x, root_region);
  if (box.empty()) return fail(ErrorKind::invalid_argument, "capture region lies outside the screen");
  auto palette = palette_of(x, DefaultVisual(x.display(), x.screen()), DefaultColormap(x.display(), x.screen()));
  if (!palette) return kiv::base::err(palette.error());
  CaptureSegment once;
  CaptureSegment& segment = kept ? *kept : once;
  if (palette->empty()) {
    auto strips = capture_in_strips(x, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, segment);
    if (strips || !x.alive()) {
      if (!kept) once.release(x);
      if (!strips) return fail(ErrorKind::failed, "the connection to the X server was lost during the capture");
      return std::move(*strips);
    }
  }
  auto image = shm_capture(x, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, *palette, segment);
  if (!kept) once.release(x);
  if (image) return std::move(*image);
  return get_image(x, x.root(), box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, false, nullptr, *palette);
}

Result<RgbaImage> WindowCapturer::capture_screen(XConnection& x, Rect root_region) {
  return capture_root(x, root_region, &segment_);
}

Result<PngImage> WindowCapturer::capture_screen_png(XConnection& x, Rect root_region) {
  Box box = on_root(x, root_region);
  if (box.empty()) return fail(ErrorKind::invalid_argument, "capture region lies outside the screen");
  auto palette = palette_of(x, DefaultVisual(x.display(), x.screen()), DefaultColormap(x.display(), x.screen()));
  if (!palette) return kiv::base::err(palette.error());
  if (palette->empty()) {
    auto png = capture_png_in_strips(x, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, segment_);
    if (png) return std::move(*png);
    if (!x.alive()) return fail(ErrorKind::failed, "the connection to the X server was lost during the capture");
  }
  // Other pixel layouts: the pixels first, then the file.
  auto image = capture_root(x, root_region, &segment_);
  if (!image.ok()) return kiv::base::err(image.error());
  auto png = kiv::base::encode_png(static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height),
                                   image->rgba.data(), static_cast<std::size_t>(image->width) * 4,
                                   kiv::base::PixelOrder::rgba, kiv::base::usable_cores());
  if (!png) return fail(ErrorKind::failed, "cannot encode the capture: " + png.error());
  return PngImage{image->width, image->height, std::move(*png)};
}

Result<WindowImage> WindowCapturer::capture(XConnection& x, ::Window window) {
  auto not_found = [&] {
    return fail(ErrorKind::not_found, "window " + std::to_string(window) + " not found");
  };
  auto client = client_of(x, window);
  if (!client || client->client != window) return not_found();
  XWindowAttributes a{};
  {
    ErrorTrap trap(x.display());
    if (!XGetWindowAttributes(x.display(), window, &a) || trap.failed()) return not_found();
  }
  if (a.map_state != IsViewable) {
    return fail(ErrorKind::failed, "window " + std::to_string(window) + " is not on screen");
  }
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(x.display(), window, x.root(), 0, 0, &rx, &ry, &child);
  Box box{rx, ry, rx + a.width, ry + a.height};
  int root_w = DisplayWidth(x.display(), x.screen());
  int root_h = DisplayHeight(x.display(), x.screen());
  bool inside = box.x0 >= 0 && box.y0 >= 0 && box.x1 <= root_w && box.y1 <= root_h;
  bool with_alpha = a.depth == 32;

  if (inside && !with_alpha && unobscured(x, client->toplevel, box)) {
    return shown_on_screen(x, Rect{double(box.x0), double(box.y0), double(a.width), double(a.height)}, &segment_);
  }
  if (x.extensions().composite()) {
    bool fresh = std::find(redirected_.begin(), redirected_.end(), window) == redirected_.end();
    ErrorTrap trap(x.display());
    if (fresh) {
      XCompositeRedirectWindow(x.display(), window, CompositeRedirectAutomatic);
      if (trap.sync()) {
        if (redirected_.size() >= kMaxRemembered) redirected_.erase(redirected_.begin());
        redirected_.push_back(window);
        if (!compositor_running(x)) std::this_thread::sleep_for(kRedirectSettle);
      }
    }
    Pixmap pixmap = XCompositeNameWindowPixmap(x.display(), window);
    if (trap.sync() && pixmap != None) {
      auto palette = palette_of(x, a.visual, a.colormap);
      if (!palette) {
        XFreePixmap(x.display(), pixmap);
        return kiv::base::err(palette.error());
      }
      auto image =
          get_image(x, pixmap, a.border_width, a.border_width, a.width, a.height, with_alpha, a.visual, *palette);
      XFreePixmap(x.display(), pixmap);
      if (image.ok()) {
        return WindowImage{std::move(*image), Rect{double(box.x0), double(box.y0), double(a.width), double(a.height)}};
      }
    }
  }
  // Without Composite: what the screen shows of the window.
  return shown_on_screen(x, Rect{double(box.x0), double(box.y0), double(a.width), double(a.height)}, &segment_);
}

}  // namespace kiv::platform::linux_x11
