// Every example a help page shows is one that works: it parses through the
// real command line (and, for `kiv invoke`, the invoke commands' own
// parser), names no machine or plug-in that is not the reader's, and puts
// no secret on the command line.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/cli_invoke/help.hpp"
#include "kiv/cli_invoke/registry.hpp"

namespace kiv::cli {
namespace {

namespace ci = kiv::cli_invoke;
using kiv::base::cli::Command;
using kiv::base::cli::OutcomeKind;

struct Example {
  std::string page;  // the help it came from
  std::string line;
};

// The page's example command lines: in its "Examples:" section, the
// indented lines that start with "kiv ".
void collect_examples(const std::string& page_name, const std::string& page, std::vector<Example>& out) {
  bool in_examples = false;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line == "Examples:") {
      in_examples = true;
      continue;
    }
    if (!line.empty() && line.front() != ' ') in_examples = false;
    const std::size_t first = line.find_first_not_of(' ');
    if (in_examples && first != std::string::npos && line.compare(first, 4, "kiv ") == 0) {
      out.push_back({page_name, line.substr(first)});
    }
  }
}

void collect_pages(const Command& root, const Command& command, std::vector<std::string>& path,
                   std::vector<Example>& out) {
  std::string name = "kiv";
  for (const auto& word : path) name += " " + word;
  collect_examples(name + " --help", kiv::base::cli::render_help(root, true, path), out);
  for (const auto& sub : command.subcommands) {
    if (sub.hidden) continue;
    path.push_back(sub.name);
    collect_pages(root, sub.built(), path, out);
    path.pop_back();
  }
}

std::vector<Example> every_example() {
  std::vector<Example> out;
  const Command root = root_command();
  std::vector<std::string> path;
  collect_pages(root, root, path, out);
  const ci::InvokeRegistry registry = ci::default_registry();
  collect_examples("kiv invoke --help", ci::render_help_index(registry), out);
  for (const ci::InvokeCommand& command : registry.commands) {
    collect_examples("kiv invoke " + std::string(command.id) + " --help", ci::render_command_help(command), out);
  }
  return out;
}

// The words of a line as a shell splits them (quotes, no expansions).
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool placeholder(const std::string& word) { return word.size() > 2 && word.front() == '<' && word.back() == '>'; }

TEST(HelpExamples, EveryHelpShowsExamples) {
  const std::vector<Example> examples = every_example();
  EXPECT_GT(examples.size(), 40u);
  for (const char* page : {"kiv --help", "kiv devices --help", "kiv devices pair --help", "kiv invoke --help"}) {
    bool found = false;
    for (const auto& example : examples) found = found || example.page == page;
    EXPECT_TRUE(found) << page;
  }
}

TEST(HelpExamples, EveryExampleParses) {
  for (const Example& example : every_example()) {
    SCOPED_TRACE(example.page + ": " + example.line);
    auto parsed = RootArgs::try_parse_from(shell_words(example.line));
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind, OutcomeKind::Help) << parsed.error().text;
      continue;
    }
    ASSERT_TRUE(parsed->command.has_value());
    if (parsed->command->kind != RootCommandKind::Invoke) continue;
    std::vector<std::string> words = commands::invoke::InvokeArgs::from_matches(parsed->command->matches).arguments;
    words.insert(words.begin(), "invoke");
    ci::InvokeArgsOutcome outcome = ci::parse_invoke_args(words);
    if (const auto* error = std::get_if<ci::InvokeArgsOutcome::Error>(&outcome.value)) {
      ADD_FAILURE() << error->message;
    }
  }
}

TEST(HelpExamples, NoExampleNamesAMachineOrPlugInOfItsOwnOrASecret) {
  for (const Example& example : every_example()) {
    SCOPED_TRACE(example.page + ": " + example.line);
    const std::vector<std::string> words = shell_words(example.line);
    auto parsed = RootArgs::try_parse_from(words);
    if (parsed && parsed->command && parsed->command->kind == RootCommandKind::External) {
      EXPECT_TRUE(placeholder(parsed->command->external.front())) << "a plug-in the reader may not have";
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      // `--device` takes the name of a Device, which only the reader knows.
      if (words[i - 1] == "--device") {
        EXPECT_TRUE(placeholder(words[i])) << words[i];
      }
      // Secrets are read from files, never typed as words.
      EXPECT_NE(words[i], "--token");
      EXPECT_NE(words[i], "--device-credential");
    }
  }
}

}  // namespace
}  // namespace kiv::cli
