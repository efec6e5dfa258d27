#pragma once
// Process-wide diagnostics: records with a level and a target (a module path
// such as "kiv_cli::commands::plugin"), filtered by directives like
// "off,kiv_cli=debug" and written as one line each to standard error.

#include <string>
#include <string_view>

namespace kiv::base::diag {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct WriterOptions {
  bool colour = true;
};

// Colour only on a terminal: when standard error is one and NO_COLOR is
// unset or empty.
WriterOptions stderr_options();

// Installs the filter once per process; later calls are ignored and answer
// false. Directives are comma-separated: a bare level ("off", "info", ...)
// sets the default, "target=level" applies to targets beginning with
// `target` (the longest matching prefix wins). Unknown directives are skipped.
bool install(std::string_view filter, WriterOptions options = {});

// Whether a record of this level and target would be written.
bool enabled(Level level, std::string_view target);

// Writes the record when enabled: "<timestamp> <LEVEL> <message>\n".
void emit(Level level, std::string_view target, std::string_view message);

// The lower-case name of a level ("info", "debug", ...).
std::string_view level_name(Level level);

}  // namespace kiv::base::diag

// Builds the message only when the record passes the filter.
#define KIV_DIAG(level, target, message_expr)                                 \
  do {                                                                        \
    if (::kiv::base::diag::enabled((level), (target))) {                      \
      ::kiv::base::diag::emit((level), (target), (message_expr));             \
    }                                                                         \
  } while (false)
