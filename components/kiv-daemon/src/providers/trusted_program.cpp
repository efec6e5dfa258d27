#include "providers/trusted_program.hpp"

#include <cerrno>

#include "kiv/base/quote.hpp"
#include "kiv/base/trusted_path.hpp"
#include "providers/interpreter_line.hpp"
#include "providers/launcher.hpp"
#include "runner/spawn.hpp"

namespace kiv::daemon {

namespace {

namespace fs = std::filesystem;
using kiv::base::err;
using kiv::base::UntrustedPath;

// What execvp searches when PATH is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

std::string shown(const fs::path& path) { return kiv::base::lossy_utf8(path.native()); }

// The walk's refusal, worded to follow the program's name.
std::string refusal(const UntrustedPath& why) {
  using Part = UntrustedPath::Part;
  if (why.kind == UntrustedPath::Kind::Open) {
    if (why.error == ENOENT) return "does not exist";
    if (why.error == ELOOP && why.part == Part::Link) return "is reached through too many symbolic links";
    return "cannot be opened: " + shown(why.where) + ": " + why.reason;
  }
  switch (why.part) {
    case Part::File: return why.reason;
    case Part::Folder:
      if (why.reason == "is not a folder") return "is reached through " + shown(why.where) + ", which is not a folder";
      return "is in the folder " + shown(why.where) + ", which " + why.reason;
    case Part::Link: return "is reached through the symbolic link " + shown(why.where) + ", which " + why.reason;
  }
  return why.reason;
}

// The file env would run for an interpreter line that names it, how a
// refusal names it, and the arguments that stand before the script.
struct Interpreter {
  fs::path file;
  std::string named;
  std::vector<std::string> words;
};

// env is not run: the command it would look up is, once checked.
kiv::base::Result<Interpreter, std::string> find_through_env(const InterpreterLine& line,
                                                             const InterpreterLookup& lookup) {
  const std::string env = kiv::base::lossy_utf8(line.interpreter);
  if (!line.argument) return err("runs " + env + " without a command name");
  const std::string& name = *line.argument;
  if (name.empty() || name.front() == '-' || name.find_first_of("/= \t") != std::string::npos)
    return err("runs " + env + " with " + kiv::base::debug_quote(name) +
               ", which is not one command name; write the interpreter's path in its #! line");
  auto found = find_executable(name, lookup.path_variable.value_or(kDefaultSearchPath));
  const std::string named = kiv::base::lossy_utf8(name) + " through " + env;
  if (!found) return err("names the interpreter " + named + ", which is not found on its PATH");
  return Interpreter{*found, named + ", found on its PATH as " + shown(*found), {name}};
}

}  // namespace

kiv::base::Result<kiv::base::UniqueFd, std::string> open_trusted_program(const fs::path& program) {
  std::error_code ignored;
  fs::path absolute = program.is_absolute() ? program : fs::absolute(program, ignored);
  if (absolute.empty()) return err(std::string("cannot be found: the working folder is unknown"));
  auto opened = kiv::base::open_trusted_file(absolute);
  if (!opened) return err(refusal(opened.error()));
  return std::move(opened).value();
}

kiv::base::Result<CheckedProgram, std::string> open_checked_program(const fs::path& program, std::string argument_zero,
                                                                    const InterpreterLookup& lookup) {
  auto opened = open_trusted_program(program);
  if (!opened) return err(std::move(opened).error());
  // The program itself may be a launcher, env too: what it looks up on
  // PATH is held by the PATH's own check.
  CheckedProgram checked{std::move(opened).value(), {}, {std::move(argument_zero)}, {}};
  if (auto launcher = launcher_of(checked.executable.get())) checked.launcher = std::string(*launcher);
  // "names the interpreter A, which " for each script passed, so that a
  // refusal deeper down says how it was reached.
  std::string way;
  while (true) {
    auto line = read_interpreter_line(checked.executable.get());
    if (!line) return err(way + line.error());
    if (!*line) return checked;
    if (checked.scripts.size() == kMostScripts)
      return err(way + "is a script too; at most " + std::to_string(kMostScripts) + " scripts run one through another");
    // The kernel looks a relative interpreter up from the child's working folder.
    fs::path written((*line)->interpreter);
    if (written.is_relative()) written = lookup.working_directory / written;
    const std::string named = kiv::base::lossy_utf8((*line)->interpreter);
    auto file = open_trusted_program(written);
    if (!file) return err(way + "names the interpreter " + named + ", which " + file.error());
    std::vector<std::string> words{(*line)->interpreter};
    if ((*line)->argument) words.push_back(*(*line)->argument);
    const auto launcher = launcher_of(file->get());
    if (launcher == std::optional<std::string_view>("env")) {
      // Known by its file, however its path is spelled.
      auto found = find_through_env(**line, lookup);
      if (!found) return err(way + found.error());
      way += "names the interpreter " + found->named + ", which ";
      file = open_trusted_program(found->file);
      if (!file) return err(way + file.error());
      words = std::move(found->words);
    } else {
      way += "names the interpreter " + named + ", which ";
      if (launcher && !checked.launcher) checked.launcher = std::string(*launcher);
    }

    // As the kernel passes them: the script by the name it was started
    // with, in place of its own argument zero.
    std::vector<std::string> leading = std::move(words);
    leading.push_back("/dev/fd/" + std::to_string(kFirstScriptDescriptor + static_cast<int>(checked.scripts.size())));
    leading.insert(leading.end(), std::make_move_iterator(checked.leading.begin() + 1),
                   std::make_move_iterator(checked.leading.end()));
    checked.leading = std::move(leading);
    checked.scripts.push_back(std::move(checked.executable));
    checked.executable = std::move(file).value();
  }
}

}  // namespace kiv::daemon
