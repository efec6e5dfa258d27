#pragma once
// Which side of its ground a place's strokes lie on, for a dark bar one
// line high: the pixels of a bar thinner than the ink span (a terminal's
// row in reverse video, a coloured bar of small light text) were outvoted
// by the page above and below it, so the bar counted as ink with its
// letters as holes. Within such a bar the vote stops at its top and
// bottom edges, and so it does within the page between two such bars.

#include <cstdint>
#include <memory>
#include <vector>

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// A step between two neighbouring rows is an edge where the levels on its
// sides differ by kInkContrast or more the same way along kRuleLength
// pixels or more, gaps of up to kEdgeGap pixels (a descender reaching a
// bar's last row, or the row above's reaching its first) bridged, the
// steps covering all but a kEdgeCover-th of it: the tops and feet of a
// row of letters step far more sparsely.
inline constexpr int kEdgeGap = kInkSpan / 2;
inline constexpr int kEdgeCover = 4;
// A bar is at least this many rows high between its edges; between
// closer edges lies a stroke (a rule, a button's border).
inline constexpr int kMinBarRows = 7;
// A light bar votes within its rows only on a page darker than this (a
// terminal's status bar): lighter pages hold light bands that are no bars.
inline constexpr int kDarkPage = 64;

// For each pixel of `image`, 1 when its place's paper is the light ground:
// half or more of the pixels of `near_light` (1 for a pixel nearer the
// light ground) in the square of 2 * `radius` + 1 pixels around it, the
// square cut to the rows of a dark bar the pixel lies in (an edge above
// it into darker rows and one below it into lighter rows, each within
// `radius` rows, at least kMinBarRows apart), or to the rows of a light
// band between two dark bars (edges the other way round, each bar ending
// within twice `radius` rows beyond them: the page between two coloured
// bars of light text, else ink beside their glyphs), or to the rows of a
// light bar on a dark page (edges the other way round, each within twice
// `radius` rows, at least kMinBarRows apart, the rows beyond both darker
// than kDarkPage: a terminal's status bar, whose page outvoted its rows
// and made its edges ink touching its glyphs), and at a ground's
// side (see ground_reach, of the light and dark grounds around each
// pixel).
std::vector<std::uint8_t> light_places(const GreyImage& image, const std::vector<std::uint8_t>& near_light,
                                       const GreyImage& light_ground, const GreyImage& dark_ground, int radius);

// The same vote, taken only at the pixels asked for: most of a screen is
// flat, where no stage asks which side its ink lies on. The arguments
// must outlive it.
class LightVotes {
 public:
  LightVotes(const GreyImage& image, const std::vector<std::uint8_t>& near_light, const GreyImage& light_ground,
             const GreyImage& dark_ground, int radius);
  ~LightVotes();
  LightVotes(const LightVotes&) = delete;
  LightVotes& operator=(const LightVotes&) = delete;

  // Votes the pixels `wanted` marks (non-zero, one byte a pixel) not voted
  // yet.
  void vote(const std::vector<std::uint8_t>& wanted);
  // Per pixel, 1 where a vote found its place's paper light; 0 where it
  // found it dark or no vote was taken.
  const std::vector<std::uint8_t>& light() const { return light_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<std::uint8_t> light_;
};

}  // namespace kiv::text_recognition
