#include "providers/runner_environment.hpp"

#include <sys/stat.h>

#include <optional>

#include "kiv/base/quote.hpp"
#include "kiv/base/trusted_path.hpp"
#include "providers/trusted_program.hpp"

namespace kiv::daemon {

namespace {

namespace fs = std::filesystem;
using kiv::base::err;

// What a variable names, and so how it is held to the rule.
enum class Holds {
  folders,  // places code is looked up in, separated by colons
  file,     // one file of code
  program,  // a command line whose first word is run
  code,     // options or names that load code from anywhere: refused
};

struct Variable {
  std::string_view name;
  Holds holds;
  std::string_view reader;  // for a refused one: who loads code through it
};

// Besides every LD_* variable, which the dynamic loader reads.
constexpr Variable kVariables[] = {
    {"PATH", Holds::folders, ""},
    {"GCONV_PATH", Holds::folders, ""},
    {"HOME", Holds::folders, ""},
    {"ZDOTDIR", Holds::folders, ""},
    {"BASH_ENV", Holds::file, ""},
    {"ENV", Holds::file, ""},
    {"PERL5LIB", Holds::folders, ""},
    {"PERLLIB", Holds::folders, ""},
    {"PERL5OPT", Holds::code, "perl"},
    {"PERL5DB", Holds::code, "perl"},
    {"PYTHONPATH", Holds::folders, ""},
    {"PYTHONHOME", Holds::folders, ""},
    {"PYTHONUSERBASE", Holds::folders, ""},
    {"PYTHONPYCACHEPREFIX", Holds::folders, ""},
    {"PYTHONSTARTUP", Holds::file, ""},
    {"RUBYLIB", Holds::folders, ""},
    {"RUBYOPT", Holds::code, "ruby"},
    {"GEM_HOME", Holds::folders, ""},
    {"GEM_PATH", Holds::folders, ""},
    {"NODE_PATH", Holds::folders, ""},
    {"NODE_OPTIONS", Holds::code, "node"},
    {"CLASSPATH", Holds::folders, ""},
    {"JAVA_TOOL_OPTIONS", Holds::code, "java"},
    {"JDK_JAVA_OPTIONS", Holds::code, "java"},
    {"_JAVA_OPTIONS", Holds::code, "java"},
    {"GIT_EXEC_PATH", Holds::folders, ""},
    {"GIT_TEMPLATE_DIR", Holds::folders, ""},
    {"GIT_CONFIG_GLOBAL", Holds::file, ""},
    {"GIT_CONFIG_SYSTEM", Holds::file, ""},
    {"EDITOR", Holds::program, ""},
    {"VISUAL", Holds::program, ""},
    {"PAGER", Holds::program, ""},
    {"SHELL", Holds::program, ""},
};

constexpr Variable kLoaderVariable{"LD_*", Holds::code, "the dynamic loader"};

std::optional<Variable> variable_of(std::string_view name) {
  if (name.starts_with("LD_")) return kLoaderVariable;
  for (const auto& variable : kVariables)
    if (variable.name == name) return variable;
  return std::nullopt;
}

std::string shown(const fs::path& path) { return kiv::base::lossy_utf8(path.native()); }

// Why another user could change what is at `place`, a `kind` ("file" or
// "folder") that need not exist yet, or nothing; worded to follow "holds ".
std::optional<std::string> open_to_others(const fs::path& place, std::string_view kind) {
  struct stat info{};
  const bool exists = ::stat(place.c_str(), &info) == 0;
  if (exists && S_ISREG(info.st_mode)) {
    auto opened = open_trusted_program(place);
    if (opened) return std::nullopt;
    return "the file " + shown(place) + ", which " + opened.error();
  }
  // A folder, or where the missing one would be made.
  auto closed = kiv::base::check_search_folder(place);
  if (closed) return std::nullopt;
  const auto& why = closed.error();
  std::string text = "the " + std::string(exists ? "folder" : kind) + " " + shown(place);
  if (!exists) text += ", which does not exist, under the folder " + shown(why.where);
  else if (why.where != place) text += ", reached through " + shown(why.where);
  if (why.kind == kiv::base::UntrustedPath::Kind::Open) return text + ", which cannot be checked: " + why.reason;
  return text + ", which " + why.reason;
}

class Checker {
 public:
  Checker(const std::map<std::string, std::string>& manifest, const fs::path& working_directory)
      : manifest_(manifest), working_directory_(working_directory) {}

  kiv::base::Status<std::string> check(std::string_view name, std::string_view value) const {
    auto variable = variable_of(name);
    if (!variable || value.empty()) return kiv::base::Ok{};
    switch (variable->holds) {
      case Holds::code: return refuse_code(name, *variable);
      case Holds::folders: {
        std::string_view rest = value;
        while (true) {
          const auto colon = rest.find(':');
          // An empty entry is the working folder, as execvp takes it.
          const std::string_view entry = rest.substr(0, colon);
          if (auto status = check_place(name, entry.empty() ? "." : entry, "folder"); !status) return status;
          if (colon == std::string_view::npos) return kiv::base::Ok{};
          rest.remove_prefix(colon + 1);
        }
      }
      case Holds::file:
        // Shells expand the value before they read the file it names.
        if (value.find_first_of("$`~") != std::string_view::npos)
          return err(std::string(name) + from(name) + " is " + kiv::base::debug_quote(std::string(value)) +
                     ", which the shell expands into a file name; name the file plainly");
        return check_place(name, value, "file");
      case Holds::program: {
        const auto start = value.find_first_not_of(" \t");
        if (start == std::string_view::npos) return kiv::base::Ok{};
        const auto word = value.substr(start, value.find_first_of(" \t", start) - start);
        // A bare name is found on PATH, which is checked in its turn.
        if (word.find('/') == std::string_view::npos) return kiv::base::Ok{};
        return check_place(name, word, "file");
      }
    }
    return kiv::base::Ok{};
  }

 private:
  std::string from(std::string_view name) const {
    return manifest_.contains(std::string(name)) ? ", set by its manifest," : ", inherited from the daemon,";
  }

  kiv::base::Status<std::string> check_place(std::string_view name, std::string_view written,
                                             std::string_view kind) const {
    fs::path place(written);
    if (place.is_relative()) {
      std::error_code unknown;
      fs::path base = working_directory_.empty() ? fs::current_path(unknown) : working_directory_;
      if (base.is_relative()) base = fs::absolute(base, unknown);
      if (unknown)
        return err(std::string(name) + from(name) + " names " + shown(place) +
                   " in a working folder that is unknown: " + unknown.message());
      place = base / place;
    }
    if (auto why = open_to_others(place, kind))
      return err(std::string(name) + from(name) + " holds " + *why + ", or take it out of " + std::string(name));
    return kiv::base::Ok{};
  }

  kiv::base::Status<std::string> refuse_code(std::string_view name, const Variable& variable) const {
    const bool set_by_manifest = manifest_.contains(std::string(name));
    return err(std::string(name) + from(name) + " lets " + std::string(variable.reader) +
               " load code from any folder, whoever may write it; " +
               (set_by_manifest ? "remove it from the manifest's environment"
                                : "unset it in the daemon's environment"));
  }

  const std::map<std::string, std::string>& manifest_;
  fs::path working_directory_;
};

}  // namespace

kiv::base::Status<std::string> check_runner_environment(const std::vector<std::string>& environment,
                                                        const std::map<std::string, std::string>& manifest,
                                                        const fs::path& working_directory,
                                                        const std::optional<std::string>& launcher) {
  const Checker checker(manifest, working_directory);
  for (const auto& entry : environment) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    auto status = checker.check(name, std::string_view(entry).substr(equals + 1));
    if (status) continue;
    if (launcher && name == "PATH") return err(status.error() + "; the launcher " + *launcher + " it runs looks commands up there");
    return status;
  }
  return kiv::base::Ok{};
}

}  // namespace kiv::daemon
