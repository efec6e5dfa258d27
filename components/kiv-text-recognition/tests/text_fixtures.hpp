#pragma once
// Fixtures of the text recognition tests: an image of a known line made by
// ImageMagick, the tesseract command as the independent reader, and
// private folders. Header-only, shared with the native layer's tests.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kiv::text_fixtures {

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

struct ToolEnd {
  ToolRun run;
  bool signalled = false;
};

// Runs a program found on PATH once; its standard output is captured and
// its standard error discarded.
inline ToolEnd run_tool_once(const std::vector<std::string>& args) {
  ToolEnd end;
  ToolRun& run = end.run;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return end;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      run.out.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signalled = WIFSIGNALED(status);
  }
  ::close(pipe_fds[0]);
  return end;
}

// The same, run again when a signal ended it, up to kToolRuns times in all:
// ImageMagick's pango coder unloads itself as it exits while pango's font
// thread may still run, which then crashes on a busy machine.
inline constexpr int kToolRuns = 3;
inline ToolRun run_tool(const std::vector<std::string>& args) {
  ToolEnd end = run_tool_once(args);
  for (int runs = 1; end.signalled && runs < kToolRuns; ++runs) end = run_tool_once(args);
  return end.run;
}

// The line every recognition test reads, and the size of its image.
inline constexpr const char* kLoginLine = "Please LOGIN now";
inline constexpr int kLoginWidth = 640;
inline constexpr int kLoginHeight = 120;

// Black DejaVu Sans 40 pt "Please LOGIN now" on white, 640 x 120, as a PNG.
inline bool write_login_png(const std::filesystem::path& path) {
  return run_tool({"convert", "-size", "640x120", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40", "-fill",
                   "black", "-annotate", "+20+75", kLoginLine, path.string()})
             .exit_code == 0 &&
         std::filesystem::exists(path);
}

// The PNG's pixels as straight RGBA bytes (opaque, so also premultiplied).
inline std::vector<std::uint8_t> rgba_of_png(const std::filesystem::path& path) {
  const ToolRun run = run_tool({"convert", path.string(), "-depth", "8", "rgba:-"});
  if (run.exit_code != 0) return {};
  return std::vector<std::uint8_t>(run.out.begin(), run.out.end());
}

// A terminal as xterm draws it in the X bitmap font `fixed` (6 x 13): `rows`
// black on a white window, the first baseline at kTerminalFirstBaseline and
// the next kTerminalRowStep pixels below each, the window's grey edge at
// x = kTerminalEdge, `indent` pixels left of the first column (xterm's is
// 3), beside the black desktop from the top kTerminalTop pixels down;
// `width` x `height`. Its
// RGBA pixels, and those of it enlarged twice as a crop is; none when
// ImageMagick fails.
inline constexpr int kTerminalEdge = 40;
inline constexpr int kTerminalTop = 10;
inline constexpr int kTerminalFirstBaseline = 22;
inline constexpr int kTerminalRowStep = 13;
struct TerminalPixels {
  std::vector<std::uint8_t> original;
  std::vector<std::uint8_t> enlarged;
};
inline TerminalPixels draw_fixed_terminal(const std::filesystem::path& folder, const std::vector<std::string>& rows,
                                          int width, int height, int indent = 3) {
  const std::string small = (folder / "terminal.png").string();
  const std::string large = (folder / "terminal-2x.png").string();
  const std::string edge = std::to_string(kTerminalEdge);
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:black",
                                "-fill", "white", "-draw",
                                "rectangle " + std::to_string(kTerminalEdge + 1) + "," + std::to_string(kTerminalTop) +
                                    " " + std::to_string(width - 1) + "," + std::to_string(height - 1),
                                "-fill", "#595959", "-draw",
                                "line " + edge + "," + std::to_string(kTerminalTop) + " " + edge + "," +
                                    std::to_string(height - 1),
                                "-font", "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", "-pointsize", "13",
                                "-fill", "black", "+antialias"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int baseline = kTerminalFirstBaseline + kTerminalRowStep * static_cast<int>(i);
    args.insert(args.end(),
                {"-annotate", "+" + std::to_string(kTerminalEdge + indent) + "+" + std::to_string(baseline), rows[i]});
  }
  args.insert(args.end(), {"-depth", "8", small});
  if (run_tool(args).exit_code != 0 ||
      run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code != 0) {
    return {};
  }
  return {rgba_of_png(small), rgba_of_png(large)};
}

// What the tesseract command reads in the image, white space trimmed.
// One OpenMP thread, as its own runtime would otherwise spin on every core.
inline std::string tesseract_command_text(const std::filesystem::path& path) {
  ::setenv("OMP_THREAD_LIMIT", "1", 0);  // read by the child at its start
  std::string text = run_tool({"tesseract", path.string(), "stdout", "-l", "eng"}).out;
  const auto first = text.find_first_not_of(" \n\f\t");
  const auto last = text.find_last_not_of(" \n\f\t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A private folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-ocr-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A language pack folder holding only the English pack of `installed`.
inline bool make_english_only_packs(const TempFolder& folder, const std::string& installed) {
  std::error_code error;
  std::filesystem::create_symlink(std::filesystem::path(installed) / "eng.traineddata",
                                  folder / "eng.traineddata", error);
  return !error;
}

}  // namespace kiv::text_fixtures
