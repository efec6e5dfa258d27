// A screen's grey and the picture its layout is found in come out the same
// worked in bands of rows side by side as on one core: a desktop of
// windows, bars and text in dark and light, drawn by ImageMagick.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ground/screen_grey.hpp"
#include "kiv/base/cores.hpp"
#include "one_core.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Pictures {
  GreyImage grey;
  GreyImage layout;
  GreyImage with_rules;
};

Pictures pictures_of(const RgbaImage& screen) {
  Pictures out;
  out.grey = grey_over_white(screen);
  out.layout = layout_grey(out.grey, &out.with_rules);
  return out;
}

TEST(GroundBands, ADesktopComesOutTheSameInBandsAsOnOneCore) {
  if (kiv::base::usable_cores() < 2) GTEST_SKIP() << "one core: no bands to compare";
  fx::TempFolder folder;
  const auto png = folder / "desktop.png";
  const std::vector<std::string> drawing{
      "convert", "-size", "1280x800", "xc:#303030", "-font", "DejaVu-Sans",
      // a light window with a title bar, a menu line and a paragraph
      "-fill", "white", "-draw", "rectangle 60,50 760,600", "-fill", "#d8d8d8", "-draw", "rectangle 60,50 760,80",
      "-fill", "black", "-pointsize", "15", "-annotate", "+72+71", "Report - Editor", "-pointsize", "13",
      "-annotate", "+72+110", "File   Edit   View   Help", "-annotate", "+72+150",
      "Revenue grew by twelve percent over the quarter.", "-annotate", "+72+172",
      "Costs stayed flat while the team grew.",
      // a dark terminal with light text and a coloured bar
      "-fill", "#1e1e1e", "-draw", "rectangle 800,120 1240,700", "-fill", "#d4d4d4", "-pointsize", "14",
      "-annotate", "+815+150", "user@host:~$ make test", "-annotate", "+815+172", "All tests passed",
      "-fill", "#2a6", "-draw", "rectangle 800,660 1240,700", "-fill", "black", "-annotate", "+815+686",
      "[dev] 0:vim* 1:logs",
      // a light panel whose sides lie where bands of four meet
      "-fill", "#e0e0e0", "-draw", "rectangle 320,620 639,690", "-fill", "black", "-pointsize", "13",
      "-annotate", "+330+650", "Panel between the bands",
      // a button outlined on the desktop
      "-fill", "#3874d8", "-draw", "rectangle 300,700 480,740", "-fill", "white", "-pointsize", "16",
      "-annotate", "+360+726", "Save", "-depth", "8", png.string()};
  ASSERT_EQ(fx::run_tool(drawing).exit_code, 0);
  const RgbaImage screen{1280, 800, fx::rgba_of_png(png)};
  ASSERT_EQ(screen.rgba.size(), std::size_t{1280} * 800 * 4);

  const Pictures banded = pictures_of(screen);
  Pictures whole;
  ASSERT_TRUE(kiv::base::test_cores::on_one_core([&] { whole = pictures_of(screen); }));
  EXPECT_TRUE(banded.grey.pixels == whole.grey.pixels);
  EXPECT_TRUE(banded.layout.pixels == whole.layout.pixels);
  EXPECT_TRUE(banded.with_rules.pixels == whole.with_rules.pixels);
}

}  // namespace
}  // namespace kiv::text_recognition
