#include "kiv/http/known_sources.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kiv::http {

namespace {

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

bool KnownSources::put_locked(std::string_view source, Clock::time_point when) {
  if (auto found = sources_.find(source); found != sources_.end()) {
    if (when <= found->second) return false;
    bool worth = when - found->second >= kRefresh;
    found->second = when;
    return worth;
  }
  if (sources_.size() >= kMost) {
    auto oldest = std::min_element(sources_.begin(), sources_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    if (oldest->second >= when) return false;
    sources_.erase(oldest);
  }
  sources_.emplace(source, when);
  return true;
}

void KnownSources::remember(std::string_view source, Clock::time_point now) {
  if (source.empty() || source.size() > kLongestSource) return;
  std::function<void()> saver;
  {
    std::lock_guard lock(mutex_);
    if (!put_locked(source, now)) return;
    saver = saver_;
  }
  if (saver) saver();
}

bool KnownSources::known(std::string_view source, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (sources_.empty()) return false;
  auto found = sources_.find(source);
  return found != sources_.end() && now - found->second < kLife;
}

std::size_t KnownSources::size() const {
  std::lock_guard lock(mutex_);
  return sources_.size();
}

std::string KnownSources::text() const {
  std::vector<std::pair<Clock::time_point, std::string>> sorted;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [source, when] : sources_) sorted.emplace_back(when, source);
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const auto& [when, source] : sorted)
    text += std::to_string(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count()) + " " +
            source + "\n";
  return text;
}

void KnownSources::load(std::string_view text, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    long long seconds = 0;
    auto [rest, error] = std::from_chars(line.data(), line.data() + space, seconds);
    if (error != std::errc() || rest != line.data() + space || seconds <= 0) continue;
    auto source = line.substr(space + 1);
    if (source.empty() || source.size() > kLongestSource || !printable(source)) continue;
    auto when = Clock::time_point(std::chrono::seconds(seconds));
    // Forgotten already, or from a clock that ran ahead: not taken.
    if (now - when >= kLife || when > now + kRefresh) continue;
    put_locked(source, when);
  }
}

void KnownSources::on_change(std::function<void()> saver) {
  std::lock_guard lock(mutex_);
  saver_ = std::move(saver);
}

}  // namespace kiv::http
