// A provider whose Runner would find code in a place other users can write
// is refused at load, whatever program it starts: the property of the
// places decides, not the program.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kiv/daemon/providers.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kiv::daemon;
using kiv::daemon::testing::ScopedEnv;
using kiv::daemon::testing::TempDir;
using kiv::daemon::testing::write_file;

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
  return out + "\"";
}

class RunnerEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make(bin_, 0755);
    make(team_, 0777);
    make(group_, 0775);
    make(shared_, 01777);
    script("git", "#!/usr/bin/git NAME\n");
    script("script", "#!/usr/bin/script -qc NAME\n");
    script("tar", "#!/usr/bin/tar -xI NAME\n");
    script("editor", "#!/usr/bin/sensible-editor\n");
    write_file(bin_ / "rc", "true\n");
    write_file(team_ / "rc", "true\n");
  }
  static void make(const fs::path& folder, unsigned mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  }
  void script(const std::string& name, const std::string& text) {
    write_file(bin_ / name, text);
    ASSERT_EQ(::chmod((bin_ / name).c_str(), 0755), 0);
  }

  // What loading a manifest of `executable`, `arguments` and `environment` says: "loads", or its refusal.
  std::string load(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
    std::string args;
    for (const auto& argument : arguments) args += (args.empty() ? "" : ",") + json_text(argument);
    std::string env;
    for (const auto& [name, value] : environment) env += (env.empty() ? "" : ",") + json_text(name) + ":" + json_text(value);
    const fs::path manifest = dir_ / "m.json";
    write_file(manifest, R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":)" +
                             json_text(executable) + R"(,"arguments":[)" + args + R"(],"working_directory":)" + json_text(dir_.path().string()) +
                             R"(,"environment":{)" + env + "}}}}");
    auto loaded = RunnerProviderConfig::load_json(manifest);
    if (loaded) return "loads";
    const std::string prefix = "refusing Runner provider config " + manifest.string() + ": ";
    std::string text = loaded.error().to_string();
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
  }

  TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path team_ = dir_ / "team";
  fs::path group_ = dir_ / "group";
  fs::path shared_ = dir_ / "shared";
};

// Programs that run a command they look up on PATH, beyond any list of
// launchers: each loads on a PATH closed to others, none on one with a
// folder others may write.
TEST_F(RunnerEnvironmentTest, WhateverTheProgramAPathOthersMayWriteIsRefused) {
  struct Shape {
    std::string executable;
    std::vector<std::string> arguments;
  };
  const Shape shapes[] = {
      {(bin_ / "git").string(), {}},
      {(bin_ / "script").string(), {}},
      {(bin_ / "tar").string(), {}},
      {(bin_ / "editor").string(), {}},
      {"/bin/sh", {"-c", "NAME"}},
      {"/sbin/logsave", {"/dev/null", "NAME"}},
      {"/usr/bin/choom", {"-n", "0", "--", "NAME"}},
      {"/usr/bin/watch", {"-x", "NAME"}},
      {"/usr/bin/perl", {"-S", "NAME"}},
      {"/lib64/ld-linux-x86-64.so.2", {"/usr/bin/nice", "NAME"}},
  };
  const std::string closed = bin_.string() + ":/usr/bin:/bin";
  const std::string team = team_.string();
  const std::string open_path = "PATH, set by its manifest, holds the folder " + team +
                                ", which is writable by group and others (mode 0777); run chmod go-w " + team +
                                ", or take it out of PATH";
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.executable);
    EXPECT_EQ(load(shape.executable, shape.arguments, {{"PATH", closed}}), "loads");
    EXPECT_EQ(load(shape.executable, shape.arguments, {{"PATH", "/usr/bin:" + team + ":/bin"}}), "its Runner's " + open_path);
  }
  // A launcher the program runs is named.
  EXPECT_EQ(load("/usr/bin/nice", {"NAME"}, {{"PATH", team + ":/usr/bin"}}),
            "its Runner's " + open_path + "; the launcher nice it runs looks commands up there");
}

// The places the loader, shells and interpreters find code in, from the
// manifest or inherited from the daemon.
TEST_F(RunnerEnvironmentTest, EveryPlaceCodeIsFoundInIsHeldToTheRule) {
  const std::string team = team_.string();
  const std::string group = group_.string();
  const std::string shared = shared_.string();
  const std::string bin = bin_.string();
  const std::string team_open = "which is writable by group and others (mode 0777); run chmod go-w " + team;
  struct Row {
    std::string name;
    std::string value;
    std::string outcome;  // after "its Runner's NAME, set by its manifest, "
  };
  const Row rows[] = {
      {"PATH", bin + ":/usr/bin", "loads"},
      {"PATH", bin + "::/usr/bin", "loads"},  // the working folder: the scratch folder
      {"PATH", "bin:/usr/bin", "loads"},
      {"PATH", "/usr/bin:" + shared,
       "holds the folder " + shared + ", which is writable by group and others (mode 1777); run chmod go-w " +
           shared + ", or take it out of PATH"},
      {"PATH", team + "/missing:/usr/bin",
       "holds the folder " + team + "/missing, which does not exist, under the folder " + team + ", " + team_open +
           ", or take it out of PATH"},
      {"PATH", "team", "holds the folder " + team + ", " + team_open + ", or take it out of PATH"},
      {"LD_PRELOAD", team + "/evil.so",
       "lets the dynamic loader load code from any folder, whoever may write it; remove it from the manifest's "
       "environment"},
      {"LD_LIBRARY_PATH", "/usr/lib",
       "lets the dynamic loader load code from any folder, whoever may write it; remove it from the manifest's "
       "environment"},
      {"LD_AUDIT", "", "loads"},
      {"BASH_ENV", bin + "/rc", "loads"},
      {"BASH_ENV", team + "/rc",
       "holds the file " + team + "/rc, which is in the folder " + team + ", " + team_open +
           ", or take it out of BASH_ENV"},
      {"ENV", team + "/none",
       "holds the file " + team + "/none, which does not exist, under the folder " + team + ", " + team_open +
           ", or take it out of ENV"},
      {"BASH_ENV", "$HOME/rc",
       "is \"$HOME/rc\", which the shell expands into a file name; name the file plainly"},
      {"PYTHONPATH", bin + ":" + group,
       "holds the folder " + group + ", which is writable by group (mode 0775); run chmod go-w " + group +
           ", or take it out of PYTHONPATH"},
      {"PERL5LIB", bin, "loads"},
      {"PERL5OPT", "-Mstrict", "lets perl load code from any folder, whoever may write it; remove it from the "
                               "manifest's environment"},
      {"NODE_OPTIONS", "--require x", "lets node load code from any folder, whoever may write it; remove it from the "
                                      "manifest's environment"},
      {"RUBYLIB", team, "holds the folder " + team + ", " + team_open + ", or take it out of RUBYLIB"},
      {"EDITOR", "vi -n", "loads"},
      {"EDITOR", team + "/ed -n", "holds the file " + team + "/ed, which does not exist, under the folder " + team +
                                       ", " + team_open + ", or take it out of EDITOR"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + "=" + row.value);
    const std::string outcome = load("/bin/true", {}, {{row.name, row.value}});
    if (row.outcome == "loads") EXPECT_EQ(outcome, "loads");
    else EXPECT_EQ(outcome, "its Runner's " + row.name + ", set by its manifest, " + row.outcome);
  }

  // What the Runner inherits from the daemon is held to the same rule.
  {
    ScopedEnv preload("LD_PRELOAD", team + "/evil.so");
    EXPECT_EQ(load("/bin/true", {}, {}),
              "its Runner's LD_PRELOAD, inherited from the daemon, lets the dynamic loader load code from any folder, "
              "whoever may write it; unset it in the daemon's environment");
  }
  {
    ScopedEnv path("PATH", "/usr/bin:" + team);
    EXPECT_EQ(load("/bin/true", {}, {}), "its Runner's PATH, inherited from the daemon, holds the folder " + team + ", " +
                                             team_open + ", or take it out of PATH");
    EXPECT_EQ(load("/bin/true", {}, {{"PATH", "/usr/bin"}}), "loads");
  }
}

}  // namespace
