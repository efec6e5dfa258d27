#include "kiv/base/diagnostics.hpp"

#include "kiv/base/made_once.hpp"
#include "kiv/base/unique_fd.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv::base::diag {
namespace {

// 0 means "off"; otherwise the most verbose level that passes.
using Threshold = int;

struct Directive {
  std::string target;
  Threshold threshold;
};

struct Filter {
  Threshold default_threshold = 0;
  std::vector<Directive> directives;
};

std::atomic<bool> g_installed{false};
Filter g_filter;
WriterOptions g_options;
std::mutex g_write_mutex;

std::optional<Threshold> parse_threshold(std::string_view text) {
  if (text == "off") return 0;
  if (text == "error") return static_cast<int>(Level::Error);
  if (text == "warn") return static_cast<int>(Level::Warn);
  if (text == "info") return static_cast<int>(Level::Info);
  if (text == "debug") return static_cast<int>(Level::Debug);
  if (text == "trace") return static_cast<int>(Level::Trace);
  return std::nullopt;
}

Filter parse_filter(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view directive = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto threshold = parse_threshold(directive)) filter.default_threshold = *threshold;
      continue;
    }
    if (auto threshold = parse_threshold(directive.substr(equals + 1))) {
      filter.directives.push_back({std::string(directive.substr(0, equals)), *threshold});
    }
  }
  return filter;
}

Threshold threshold_for(std::string_view target) {
  Threshold threshold = g_filter.default_threshold;
  std::size_t best = 0;
  bool matched = false;
  for (const auto& directive : g_filter.directives) {
    if (target.substr(0, directive.target.size()) == directive.target &&
        (!matched || directive.target.size() >= best)) {
      threshold = directive.threshold;
      best = directive.target.size();
      matched = true;
    }
  }
  return threshold;
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros % 1000000));
  return buffer;
}

std::string_view padded_label(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

}  // namespace

WriterOptions stderr_options() {
  const char* no_colour = std::getenv("NO_COLOR");
  WriterOptions options;
  options.colour = ::isatty(STDERR_FILENO) == 1 && (no_colour == nullptr || *no_colour == '\0');
  return options;
}

bool install(std::string_view filter, WriterOptions options) {
  // The filter is built before it is published, so readers never see half of it.
  static kiv::base::MadeOnce once;
  bool first = false;
  once.call([&] {
    g_filter = parse_filter(filter);
    g_options = options;
    g_installed.store(true, std::memory_order_release);
    first = true;
  });
  return first;
}

bool enabled(Level level, std::string_view target) {
  if (!g_installed.load(std::memory_order_acquire)) return false;
  return static_cast<int>(level) <= threshold_for(target);
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  std::string line;
  line.reserve(message.size() + 48);
  if (g_options.colour) {
    line += "\x1b[2m";
    line += timestamp();
    line += "\x1b[0m ";
    line += colour_of(level);
    line += padded_label(level);
    line += "\x1b[0m ";
  } else {
    line += timestamp();
    line += ' ';
    line += padded_label(level);
    line += ' ';
  }
  line += message;
  line += '\n';
  std::lock_guard lock(g_write_mutex);
  std::fflush(stderr);
  (void)write_all(STDERR_FILENO, line);  // nowhere to report a failed diagnostic
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "";
}

}  // namespace kiv::base::diag
