// Which language packs a cold recognition opens, as the kernel sees it:
// open events on a pack folder of the installed packs, watched by inotify.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "kiv/text_recognition/tessdata_dir.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// A pack folder holding the installed packs (linked, else copied), whose
// openings are counted by name.
class WatchedPacks {
 public:
  WatchedPacks() {
    const std::filesystem::path installed = tessdata_dir();
    for (const char* pack : {"eng", "Latin", "chi_sim", "chi_tra"}) {
      const std::string name = std::string(pack) + ".traineddata";
      std::error_code error;
      std::filesystem::create_hard_link(installed / name, folder_.path() / name, error);
      if (error) std::filesystem::copy_file(installed / name, folder_.path() / name, error);
      ready_ = ready_ && !error;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ready_ = ready_ && fd_ >= 0 && ::inotify_add_watch(fd_, folder_.path().c_str(), IN_OPEN) >= 0;
  }
  ~WatchedPacks() {
    if (fd_ >= 0) ::close(fd_);
  }
  WatchedPacks(const WatchedPacks&) = delete;
  WatchedPacks& operator=(const WatchedPacks&) = delete;

  bool ready() const { return ready_; }
  const std::filesystem::path& path() const { return folder_.path(); }

  // The packs opened since the last call, each with how many times.
  std::map<std::string, int> opened() {
    std::map<std::string, int> counts;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return counts;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          const std::string name = event->name;
          ++counts[name.substr(0, name.find('.'))];
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  fx::TempFolder folder_;
  int fd_ = -1;
  bool ready_ = true;
};

// `lines` black on white in DejaVu Sans, as large as a screen's text
// doubled for recognition.
RgbaImage page_of(const fx::TempFolder& folder, const std::vector<std::string>& lines) {
  const int height = static_cast<int>(80 * lines.size() + 40);
  std::vector<std::string> args = {"convert", "-size", "1600x" + std::to_string(height), "xc:white",
                                   "-font", "DejaVu-Sans", "-pointsize", "36", "-fill", "black"};
  for (std::size_t i = 0; i < lines.size(); ++i)
    args.insert(args.end(), {"-annotate", "+40+" + std::to_string(70 + 80 * i), lines[i]});
  const auto png = folder / "page.png";
  args.push_back(png.string());
  if (fx::run_tool(args).exit_code != 0) return {};
  return RgbaImage{1600, height, fx::rgba_of_png(png)};
}

// With the default languages, a cold call opens English's pack alone for
// a page of clear English, however many engines read its lines; lines of
// other Latin-script languages open the Latin script's pack besides, once
// for each engine that holds it (beside English, leading, alone), not once
// for each engine that reads; every page reads as drawn.
TEST(PackOpening, ACallOpensOnlyThePacksItsInkAsksForAndEachOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int most_latin;
  };
  const std::vector<std::string> english = {
      "The quarterly review covers staffing and budgets",
      "Each office reported its figures in the second week",
      "Hamburg hired four engineers and one designer",
      "Munich kept its headcount and closed the backlog",
      "Travel costs fell after the new booking rules",
      "Three releases shipped on time this quarter",
      "Please send corrections to the finance team",
      "Questions about this review go to the planning office",
      "The board asked for a monthly summary of hiring",
      "A pilot with two schools starts in September",
  };
  const std::vector<std::string> accented = {
      "\u00dcber die Br\u00fccke gehen J\u00fcrgen und Bj\u00f6rn",
      "A\u00f1o nuevo en la monta\u00f1a: pi\u00f1ata y canci\u00f3n",
      "Cr\u00e8me br\u00fbl\u00e9e et caf\u00e9 au lait",
      "D\u00e9j\u00e0 vu \u00e0 la fen\u00eatre du ch\u00e2teau",
      "Se\u00f1or Mu\u00f1oz est\u00e1 aqu\u00ed ma\u00f1ana",
      "Le gar\u00e7on a r\u00e9serv\u00e9 une chambre",
      "\u00dcber die Br\u00fccke gehen J\u00fcrgen und Bj\u00f6rn",
      "A\u00f1o nuevo en la monta\u00f1a: pi\u00f1ata y canci\u00f3n",
      "Cr\u00e8me br\u00fbl\u00e9e et caf\u00e9 au lait",
      "D\u00e9j\u00e0 vu \u00e0 la fen\u00eatre du ch\u00e2teau",
  };
  const std::vector<Case> cases = {{"english", english, 0}, {"accented", accented, 3}};
  WatchedPacks packs;
  ASSERT_TRUE(packs.ready());
  ASSERT_EQ(::setenv("TESSDATA_PREFIX", packs.path().c_str(), 1), 0);
  for (const Case& c : cases) {
    fx::TempFolder folder;
    const RgbaImage image = page_of(folder, c.lines);
    ASSERT_FALSE(image.rgba.empty()) << c.name;
    packs.opened();
    // a fresh recognition of four engines: cold, its helpers reading too
    auto read = make_tesseract_recognition(4)->recognize(image, {{"zh-Hans", "zh-Hant", "en-US"}, {}});
    const std::map<std::string, int> opened = packs.opened();
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    EXPECT_EQ(texts, c.lines) << c.name;
    EXPECT_GE(opened.count("eng"), 1u) << c.name;
    EXPECT_EQ(opened.count("chi_sim") + opened.count("chi_tra"), 0u) << c.name;
    const int latin = opened.count("Latin") ? opened.at("Latin") : 0;
    EXPECT_LE(latin, c.most_latin) << c.name;
    if (c.most_latin > 0) {
      EXPECT_GE(latin, 1) << c.name;
    }
  }
  ::unsetenv("TESSDATA_PREFIX");
}

// A dialog's icons beside its text (a white sign on a blue disc, a close
// sign, a gear that English reads "0" at 0.36) are no text, and open no
// pack but English's.
TEST(PackOpening, ADialogsIconOpensNoOtherPack) {
  WatchedPacks packs;
  ASSERT_TRUE(packs.ready());
  fx::TempFolder folder;
  const auto png = folder / "dialog.png";
  ASSERT_EQ(fx::run_tool({"convert", "-size", "900x160", "xc:#f6f5f4", "-fill", "#3584e4", "-draw",
                          "circle 70,80 70,40", "-fill", "white", "-font", "DejaVu-Sans-Bold", "-pointsize", "56",
                          "-annotate", "+58+100", "i", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize", "36",
                          "-annotate", "+160+92", "Disk check finished", "-pointsize", "40", "-annotate", "+700+95",
                          "\u2715", "-annotate", "+800+95", "\u2699", png.string()})
                .exit_code,
            0);
  const RgbaImage image{900, 160, fx::rgba_of_png(png)};
  ASSERT_EQ(::setenv("TESSDATA_PREFIX", packs.path().c_str(), 1), 0);
  packs.opened();
  auto read = make_tesseract_recognition(4)->recognize(image, {{"zh-Hans", "zh-Hant", "en-US"}, {}});
  const std::map<std::string, int> opened = packs.opened();
  ::unsetenv("TESSDATA_PREFIX");
  ASSERT_TRUE(read.ok()) << read.error().message;
  std::vector<std::string> texts;
  for (const auto& line : *read) texts.push_back(line.candidates.front().text);
  EXPECT_EQ(texts, std::vector<std::string>{"Disk check finished"});
  EXPECT_EQ(opened.count("Latin"), 0u);
}

}  // namespace
}  // namespace kiv::text_recognition
