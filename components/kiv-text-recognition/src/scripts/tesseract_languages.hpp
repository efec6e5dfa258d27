#pragma once
// Language tags ("en-US", "zh-Hant") to the names of tesseract's language packs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform_names.hpp"

namespace kiv::text_recognition {

// The pack that reads `tag`, or none when no pack is known for it. Tags are
// compared without regard to case and accept "_" for "-". Chinese picks the
// traditional pack for the Hant script or the TW, HK and MO regions, else
// the simplified one; other languages go by their primary subtag. A bare
// pack name ("eng", "chi_sim") stands for itself.
std::optional<std::string> tesseract_pack_for(std::string_view tag);

// The packs for `tags`, in order, each once: "eng+chi_sim" style names are
// joined by the caller. A tag without a pack is `invalid_argument`.
Result<std::vector<std::string>> tesseract_packs_for(const std::vector<std::string>& tags);

// The packs in the order an engine loads them: those of scripts written
// with spaces between words first, then those written without (Chinese,
// Japanese, Thai, ...), each group in its given order. The first pack leads
// the reading of every word: one of a script without spaces, first, runs
// the words of a Latin line together ("afterthe").
std::vector<std::string> engine_pack_order(std::vector<std::string> packs);

// The packs of one recognition: those of the engine that reads every line,
// and the Chinese ones (simplified, traditional, Japanese), each read on an
// engine of its own, only for lines whose ink holds such characters. An
// engine led by English reads a Chinese word as Latin capitals ("FAP" for
// 用户) and one holding both packs reads traditional characters as their
// simplified forms. With no pack of other scripts asked for, the Chinese
// ones read every line.
struct ScriptPacks {
  std::vector<std::string> every_line;
  std::vector<std::string> han;
};
ScriptPacks split_han_packs(const std::vector<std::string>& packs);

// A pack of a whole script ("Latin") rather than of a language: its name is
// capitalised.
bool is_script_pack(std::string_view pack);

// The packs of the engine that reads again a line `packs` read with a word
// unsure or accented: English brings the Latin script's pack right after
// it when `installed` says it is there, so that a word English reads with
// little certainty is read again with it ("brûlée"). The engine that reads
// every line loads `packs` alone.
std::vector<std::string> with_script_packs(std::vector<std::string> packs,
                                           const std::function<bool(const std::string&)>& installed);

// The packs of the engine that reads a line again when one of its words was
// read unsure: the Latin script's pack first, which leads the reading of
// every word (accented letters of any Latin-script language), then those
// of `packs` written with spaces. None when `packs` has no Latin pack.
// Only such lines are read with it: Latin first reads a fifth slower.
std::vector<std::string> unsure_word_packs(const std::vector<std::string>& packs);

}  // namespace kiv::text_recognition
