#include "scripts/tesseract_languages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::text_recognition {

namespace {

// Primary language subtags (ISO 639-1) and the packs that read them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 78> kPrimaryPacks{{
    {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"}, {"az", "aze"}, {"be", "bel"}, {"bg", "bul"},
    {"bn", "ben"}, {"bo", "bod"}, {"bs", "bos"}, {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},
    {"de", "deu"}, {"el", "ell"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"},
    {"fa", "fas"}, {"fi", "fin"}, {"fr", "fra"}, {"ga", "gle"}, {"gl", "glg"}, {"gu", "guj"}, {"he", "heb"},
    {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"hy", "hye"}, {"id", "ind"}, {"is", "isl"}, {"it", "ita"},
    {"iw", "heb"}, {"ja", "jpn"}, {"ka", "kat"}, {"kk", "kaz"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"},
    {"ky", "kir"}, {"la", "lat"}, {"lo", "lao"}, {"lt", "lit"}, {"lv", "lav"}, {"mk", "mkd"}, {"ml", "mal"},
    {"mn", "mon"}, {"mr", "mar"}, {"ms", "msa"}, {"mt", "mlt"}, {"my", "mya"}, {"nb", "nor"}, {"ne", "nep"},
    {"nl", "nld"}, {"nn", "nor"}, {"no", "nor"}, {"or", "ori"}, {"pa", "pan"}, {"pl", "pol"}, {"pt", "por"},
    {"ro", "ron"}, {"ru", "rus"}, {"si", "sin"}, {"sk", "slk"}, {"sl", "slv"}, {"sq", "sqi"}, {"sv", "swe"},
    {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"}, {"ur", "urd"},
    {"vi", "vie"},
}};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool all_letters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "eng", "chi_sim": a pack's own name.
bool is_pack_name(std::string_view text) {
  const auto underscore = text.find('_');
  const std::string_view language = text.substr(0, underscore);
  if (language.size() != 3 || !all_letters(language)) return false;
  return underscore == std::string_view::npos || all_letters(text.substr(underscore + 1));
}

std::vector<std::string> subtags_of(std::string_view tag) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : tag) {
    if (c == '-' || c == '_') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

std::string chinese_pack(const std::vector<std::string>& subtags) {
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const std::string& s = subtags[i];
    if (s == "hant" || s == "tw" || s == "hk" || s == "mo") return "chi_tra";
    if (s == "hans") return "chi_sim";
  }
  return "chi_sim";
}

// Packs of scripts written without spaces between words.
bool is_unspaced(std::string_view pack) {
  static constexpr std::array<std::string_view, 12> kUnspaced{"chi_sim", "chi_tra", "chi_sim_vert", "chi_tra_vert",
                                                              "jpn",     "jpn_vert", "tha",          "lao",
                                                              "khm",     "mya",      "bod",          "dzo"};
  return std::find(kUnspaced.begin(), kUnspaced.end(), pack) != kUnspaced.end();
}

const std::string kLatin = "Latin";

bool is_han(std::string_view pack) {
  static constexpr std::array<std::string_view, 6> kHan{"chi_sim", "chi_tra", "chi_sim_vert",
                                                        "chi_tra_vert", "jpn", "jpn_vert"};
  return std::find(kHan.begin(), kHan.end(), pack) != kHan.end();
}

}  // namespace

std::optional<std::string> tesseract_pack_for(std::string_view tag) {
  const std::string lowered = lower_ascii(tag);
  if (is_pack_name(lowered)) return lowered;
  const std::vector<std::string> subtags = subtags_of(lowered);
  const std::string& primary = subtags.front();
  if (primary == "zh") return chinese_pack(subtags);
  if (primary == "sr" && subtags.size() > 1 && subtags[1] == "latn") return std::string("srp_latn");
  if (primary == "sr") return std::string("srp");
  for (const auto& [language, pack] : kPrimaryPacks)
    if (language == primary) return std::string(pack);
  // A three-letter primary subtag names its pack directly ("fil", "deu-CH").
  if (primary.size() == 3 && all_letters(primary)) return primary;
  return std::nullopt;
}

std::vector<std::string> engine_pack_order(std::vector<std::string> packs) {
  std::stable_partition(packs.begin(), packs.end(), [](const std::string& pack) { return !is_unspaced(pack); });
  return packs;
}

ScriptPacks split_han_packs(const std::vector<std::string>& packs) {
  ScriptPacks split;
  for (const auto& pack : packs) (is_han(pack) ? split.han : split.every_line).push_back(pack);
  if (split.every_line.empty()) return ScriptPacks{packs, {}};
  return split;
}

bool is_script_pack(std::string_view pack) { return !pack.empty() && pack.front() >= 'A' && pack.front() <= 'Z'; }

std::vector<std::string> with_script_packs(std::vector<std::string> packs,
                                           const std::function<bool(const std::string&)>& installed) {
  const auto english = std::find(packs.begin(), packs.end(), "eng");
  if (english == packs.end() || std::find(packs.begin(), packs.end(), kLatin) != packs.end() || !installed(kLatin))
    return packs;
  packs.insert(english + 1, kLatin);
  return packs;
}

std::vector<std::string> unsure_word_packs(const std::vector<std::string>& packs) {
  if (std::find(packs.begin(), packs.end(), kLatin) == packs.end()) return {};
  std::vector<std::string> out{kLatin};
  for (const auto& pack : packs)
    if (pack != kLatin && !is_unspaced(pack)) out.push_back(pack);
  return out;
}

Result<std::vector<std::string>> tesseract_packs_for(const std::vector<std::string>& tags) {
  std::vector<std::string> packs;
  for (const auto& tag : tags) {
    auto pack = tesseract_pack_for(tag);
    if (!pack) {
      return fail(ErrorKind::invalid_argument, "no tesseract language pack is known for language " + tag,
                  "pass a language tag such as en-US or zh-Hans");
    }
    if (std::find(packs.begin(), packs.end(), *pack) == packs.end()) packs.push_back(std::move(*pack));
  }
  return packs;
}

}  // namespace kiv::text_recognition
