#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "kiv/tracing/file_store.hpp"
#include "tracing_test_support.hpp"
#include "terminal_in_place.hpp"

namespace kiv::tracing {
namespace {

namespace fs = std::filesystem;
using testing::parse;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

EventRecord sample_event(const RunId& run) {
  return EventRecord{run, std::nullopt, EventId::generate(), *EventSchema::create(EventName("e"), 1),
                     Timestamp{1, 2}, *JsonPayload::from_slice(R"({"b":1,"a":2})")};
}

// Yields a fixed byte string, or fails after it when told to.
class ScriptedSource final : public ByteSource {
 public:
  ScriptedSource(std::string bytes, bool fail_at_end) : bytes_(std::move(bytes)), fail_at_end_(fail_at_end) {}
  base::Result<std::span<const std::uint8_t>, std::string> next_chunk(std::size_t max) override {
    if (position_ == bytes_.size() && fail_at_end_) return base::err("broken source");
    std::size_t count = std::min(max, bytes_.size() - position_);
    std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + position_, count);
    position_ += count;
    return chunk;
  }

 private:
  std::string bytes_;
  bool fail_at_end_;
  std::size_t position_ = 0;
};

ArtifactRequest request_for(const RunId& run, std::string declared, std::string actual,
                            std::optional<std::string> extension, bool fail_at_end = false) {
  return ArtifactRequest{ArtifactPurpose("kiv.driver.window_capture"), ContentType("image/png"), std::move(extension),
                         run, ArtifactId::generate(), declared.size(), Sha256Digest::of(declared), {},
                         std::make_unique<ScriptedSource>(std::move(actual), fail_at_end)};
}

// Runs `body` in a child process that a file size limit does not kill;
// its result as the child's exit code (-1 when it did not exit).
int exit_code_in_child(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Lowers the file size limit to `bytes`.
bool limit_file_size(rlim_t bytes) {
  rlimit limited{};
  ::getrlimit(RLIMIT_FSIZE, &limited);
  limited.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

TEST(FileStoreTest, OpeningCreatesAPrivateLayout) {
  TempDir temp;
  fs::path root = temp.path() / "a" / "store";
  auto store = FileTracingStore::open(root);
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(fs::is_directory(root / "artifacts"));
  EXPECT_TRUE(fs::is_regular_file(root / "records.jsonl"));
  EXPECT_EQ(fs::file_size(root / "records.jsonl"), 0u);
  EXPECT_EQ(mode_of(temp.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "artifacts"), 0700u);
  EXPECT_EQ(mode_of(root / "records.jsonl"), 0600u);
}

TEST(FileStoreTest, ExistingFoldersKeepTheirMode) {
  TempDir temp;
  fs::path root = temp.path() / "store";
  fs::create_directories(root / "artifacts");
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "artifacts").c_str(), 0750);
  ASSERT_TRUE(FileTracingStore::open(root).ok());
  EXPECT_EQ(mode_of(root), 0755u);
  EXPECT_EQ(mode_of(root / "artifacts"), 0750u);
}

TEST(FileStoreTest, OpenFailuresNameThePathAndTheReason) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& root)> prepare;
    std::function<std::string(const fs::path& root)> detail;
  };
  const Case cases[] = {
      {"root is a regular file", [](const fs::path& root) { std::ofstream(root) << "x"; },
       [](const fs::path& root) {
         return "failed to create folder " + root.string() + ": a file that is not a folder is in the way";
       }},
      {"root is a dangling symbolic link",
       [](const fs::path& root) { fs::create_symlink(root.parent_path() / "nowhere", root); },
       [](const fs::path& root) {
         return "failed to create folder " + root.string() + ": No such file or directory (os error 2)";
       }},
      {"records.jsonl is a symbolic link",
       [](const fs::path& root) {
         fs::create_directories(root);
         std::ofstream(root.parent_path() / "elsewhere") << "";
         fs::create_symlink(root.parent_path() / "elsewhere", root / "records.jsonl");
       },
       [](const fs::path& root) {
         return (root / "records.jsonl").string() + ": Too many levels of symbolic links (os error 40)";
       }},
      {"records.jsonl is a dangling symbolic link",
       [](const fs::path& root) {
         fs::create_directories(root);
         fs::create_symlink(root.parent_path() / "nowhere", root / "records.jsonl");
       },
       [](const fs::path& root) {
         return (root / "records.jsonl").string() + ": Too many levels of symbolic links (os error 40)";
       }},
      {"records.jsonl is a FIFO",
       [](const fs::path& root) {
         fs::create_directories(root);
         ::mkfifo((root / "records.jsonl").c_str(), 0600);
       },
       [](const fs::path& root) { return (root / "records.jsonl").string() + ": not a regular file"; }},
      {"records.jsonl is a socket",
       [](const fs::path& root) {
         fs::create_directories(root);
         // The socket's file stays when the socket is closed.
         const int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(made, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (root / "records.jsonl").string();
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         EXPECT_EQ(::bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(made);
       },
       [](const fs::path& root) { return (root / "records.jsonl").string() + ": not a regular file"; }},
      {"records.jsonl is a folder", [](const fs::path& root) { fs::create_directories(root / "records.jsonl"); },
       [](const fs::path& root) { return (root / "records.jsonl").string() + ": Is a directory (os error 21)"; }},
      {"artifacts is a symbolic link",
       [](const fs::path& root) {
         fs::create_directories(root);
         fs::create_directories(root.parent_path() / "other");
         fs::create_directory_symlink(root.parent_path() / "other", root / "artifacts");
       },
       [](const fs::path& root) {
         return (root / "artifacts").string() + ": Too many levels of symbolic links (os error 40)";
       }},
      {"artifacts is a regular file",
       [](const fs::path& root) {
         fs::create_directories(root);
         std::ofstream(root / "artifacts") << "x";
       },
       [](const fs::path& root) {
         return "failed to create folder " + (root / "artifacts").string() +
                ": a file that is not a folder is in the way";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    fs::path root = temp.path() / "store";
    c.prepare(root);
    auto store = FileTracingStore::open(root);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().code.str(), "kiv.tracing.store.open_failed");
    EXPECT_EQ(store.error().to_string(), "tracing store failed: kiv.tracing.store.open_failed: " + c.detail(root));
  }
}

// A terminal where the records file should be is refused, and a session
// leader with no terminal (an MCP server) does not take it as its
// controlling terminal.
TEST(FileStoreTest, ATerminalAsTheRecordsFileIsRefusedAndNotTakenAsTheControllingTerminal) {
  TempDir temp;
  kiv::testing::TerminalInPlace terminal;
  if (!terminal.plant_at(temp.path() / "records.jsonl")) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
              auto store = FileTracingStore::open(temp.path());
              if (store.ok()) return "opened";
              const std::string refusal = "tracing store failed: kiv.tracing.store.open_failed: " +
                                          (temp.path() / "records.jsonl").string() + ": not a regular file";
              return store.error().to_string() == refusal ? "" : store.error().to_string();
            }),
            "");
}

// A file size limit stands for a full disk: the failure names the
// artifact's path and the system's reason, and leaves nothing behind.
TEST(FileStoreTest, AnArtifactTheDiskRefusesNamesItsPathAndTheReason) {
  TempDir temp;
  const int code = exit_code_in_child([&] {
    auto store = FileTracingStore::open(temp.path());
    if (!store) return 10;
    if (!limit_file_size(3)) return 11;
    RunId run = RunId::generate();
    ArtifactRequest request = request_for(run, "abcdef", "abcdef", "png", false);
    const fs::path target = temp.path() / "artifacts" / run.to_string() / (request.artifact_id.to_string() + ".png");
    auto result = (*store)->write_artifact(std::move(request));
    if (result.ok()) return 12;
    return result.error().to_string() == "tracing store failed: kiv.tracing.store.artifact_write_failed: " +
                                             target.string() + ": File too large (os error 27)"
               ? 0
               : 13;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(names_in(temp.path() / "artifacts").empty());
}

TEST(FileStoreTest, RecordLinesAreWholeVersionedObjects) {
  TempDir temp;
  auto store = *FileTracingStore::open(temp.path());
  RunId run = RunId::generate();
  EventRecord event = sample_event(run);
  ASSERT_TRUE(store->write(event).ok());
  ASSERT_TRUE(store->flush().ok());

  std::string text = read_file(temp.path() / "records.jsonl");
  std::string expected = R"({"version":1,"record":{"type":"event","run_id":")" + run.to_string() +
                         R"(","span_id":null,"event_id":")" + event.event_id.to_string() +
                         R"(","schema":{"name":"e","version":1},"occurred_at":{"unix_seconds":1,"nanoseconds":2},"payload":{"a":2,"b":1}}})" +
                         "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(FileTracingStore::record_line(event), expected);
}

TEST(FileStoreTest, ReopeningAppends) {
  TempDir temp;
  RunId run = RunId::generate();
  {
    auto store = *FileTracingStore::open(temp.path());
    ASSERT_TRUE(store->write(sample_event(run)).ok());
  }
  auto store = *FileTracingStore::open(temp.path());
  ASSERT_TRUE(store->write(sample_event(run)).ok());
  ASSERT_TRUE(store->flush().ok());
  auto lines = read_lines(temp.path() / "records.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(parse(line)["version"], 1);
}

TEST(FileStoreTest, ALineCutShortByAFailedWriteDoesNotSpoilTheNext) {
  TempDir temp;
  RunId run = RunId::generate();
  const std::size_t line_size = FileTracingStore::record_line(sample_event(run)).size();
  // The child writes one line, then a second one that the file size limit
  // cuts in half, then a third one after lifting the limit.
  const int code = exit_code_in_child([&] {
    auto store = FileTracingStore::open(temp.path());
    if (!store) return 10;
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    if (!limit_file_size(line_size + line_size / 2)) return 11;
    if (!(*store)->write(sample_event(run)).ok()) return 12;
    auto cut = (*store)->write(sample_event(run));
    if (cut.ok() || cut.error().code.str() != "kiv.tracing.store.record_write_failed") return 13;
    if (cut.error().to_string().find((temp.path() / "records.jsonl").string() + ": File too large") ==
        std::string::npos) {
      return 16;
    }
    if (::setrlimit(RLIMIT_FSIZE, &original) != 0) return 14;
    if (!(*store)->write(sample_event(run)).ok()) return 15;
    return 0;
  });
  ASSERT_EQ(code, 0);

  auto lines = read_lines(temp.path() / "records.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(base::parse_json_strict(lines[0]).ok());
  EXPECT_FALSE(base::parse_json_strict(lines[1]).ok());
  EXPECT_EQ(lines[1].size(), line_size / 2);
  EXPECT_TRUE(base::parse_json_strict(lines[2]).ok());
}

// A line torn by another process (killed, or out of disk) stays one bad
// line; the next process's first line starts on a line of its own.
TEST(FileStoreTest, OpeningAfterATornLineStartsOnANewLine) {
  struct Case {
    std::string name;
    std::string planted;
    std::size_t bad_lines;
  };
  const Case cases[] = {
      {"empty file", "", 0},
      {"whole line", "{\"version\":1}\n", 0},
      {"torn line", "{\"version\":1,\"rec", 1},
      {"torn after whole lines", "{\"version\":1}\n{\"vers", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    {
      std::ofstream planted(temp.path() / "records.jsonl", std::ios::binary);
      planted << c.planted;
    }
    RunId run = RunId::generate();
    for (int process = 0; process < 2; ++process) {
      auto store = *FileTracingStore::open(temp.path());
      ASSERT_TRUE(store->write(sample_event(run)).ok());
      ASSERT_TRUE(store->write(sample_event(run)).ok());
    }
    auto lines = read_lines(temp.path() / "records.jsonl");
    std::size_t bad = 0;
    std::size_t records = 0;
    for (const auto& line : lines) {
      auto parsed = base::parse_json_strict(line);
      if (!parsed) {
        ++bad;
      } else if (parsed->contains("record")) {
        ++records;
      }
    }
    EXPECT_EQ(bad, c.bad_lines);
    EXPECT_EQ(records, 4u);
    EXPECT_EQ(read_file(temp.path() / "records.jsonl").back(), '\n');
  }
}

// Temporary artifact files of writers that no longer exist are removed when
// a store is opened; those of live writers and other files stay.
TEST(FileStoreTest, OpeningRemovesTemporariesOfDeadWriters) {
  TempDir temp;
  fs::create_directories(temp.path() / ".writing" / "run");
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string live = std::to_string(::getpid());
  const std::string gone = std::to_string(dead);
  const std::vector<std::string> kept{".a.png.tmp-" + live + "-0123456789ab",
                                      ".b.png.tmp-0123456789ab",
                                      "c.png.tmp-" + gone + "-0123456789ab",
                                      ".d.png.tmp--" + gone,
                                      "run"};
  const std::vector<std::string> removed{".e.png.tmp-" + gone + "-0123456789ab", ".f.tmp-" + gone + "-00"};
  for (const auto& names : {kept, removed}) {
    for (const auto& name : names) {
      if (name != "run") std::ofstream(temp.path() / ".writing" / name) << "x";
    }
  }
  ASSERT_TRUE(FileTracingStore::open(temp.path()).ok());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(temp.path() / ".writing"), expected);
}

// A writer killed between making its run folder and moving its file in
// leaves an empty run folder and its temporary file: the next store removes
// both unless a live writer's temporary file names that run. Folders with
// files stay, and so does an empty folder no temporary file names (kiv never
// leaves one): opening looks into no run folder it has no reason to, and
// never lists the run folders (a name there that reads as a dead writer's
// temporary file stays).
TEST(FileStoreTest, OpeningRemovesEmptyRunFoldersOfDeadWriters) {
  TempDir temp;
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const fs::path artifacts = temp.path() / "artifacts";
  const fs::path writing_folder = temp.path() / ".writing";
  const std::string abandoned = RunId::generate().to_string();
  const std::string orphan = RunId::generate().to_string();
  const std::string writing = RunId::generate().to_string();
  const std::string full = RunId::generate().to_string();
  for (const auto& run : {abandoned, orphan, writing, full, std::string("not-a-run")}) {
    fs::create_directories(artifacts / run);
  }
  fs::create_directories(writing_folder);
  std::ofstream(artifacts / full / "a.png") << "x";
  const std::string live_temporary = "." + writing + ".b.png.tmp-" + std::to_string(::getpid()) + "-0123456789ab";
  std::ofstream(writing_folder / live_temporary) << "x";
  for (const auto& run : {abandoned, writing, full}) {
    std::ofstream(writing_folder / ("." + run + ".c.png.tmp-" + std::to_string(dead) + "-0123456789ab")) << "x";
  }
  const std::string among_runs = "." + orphan + ".d.png.tmp-" + std::to_string(dead) + "-0123456789ab";
  std::ofstream(artifacts / among_runs) << "x";
  ASSERT_TRUE(FileTracingStore::open(temp.path()).ok());
  std::vector<std::string> expected{full, writing, orphan, among_runs, "not-a-run"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(artifacts), expected);
  EXPECT_EQ(names_in(writing_folder), std::vector<std::string>{live_temporary});
}

// An artifact's temporary file holds its writer's pid and is gone once the
// artifact is in place.
TEST(FileStoreTest, AnArtifactLeavesOnlyItsFile) {
  TempDir temp;
  auto store = *FileTracingStore::open(temp.path());
  RunId run = RunId::generate();
  auto metadata = store->write_artifact(request_for(run, "abcd", "abcd", "png"));
  ASSERT_TRUE(metadata.ok());
  EXPECT_EQ(names_in(temp.path() / "artifacts"), (std::vector<std::string>{run.to_string()}));
  EXPECT_EQ(names_in(temp.path() / "artifacts" / run.to_string()).size(), 1u);
}

TEST(FileStoreTest, ArtifactsLandUnderTheirRunWithTheirExtension) {
  struct Case {
    std::optional<std::string> extension;
    std::string suffix;
  };
  const Case cases[] = {{"png", ".png"}, {std::nullopt, ""}, {"tar.gz", ".tar.gz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    TempDir temp;
    auto store = *FileTracingStore::open(temp.path());
    RunId run = RunId::generate();
    std::string bytes = "\x89PNG\r\n\x1a\n body";
    auto request = request_for(run, bytes, bytes, c.extension);
    ArtifactId id = request.artifact_id;
    auto metadata = store->write_artifact(std::move(request));
    ASSERT_TRUE(metadata.ok());

    fs::path expected = temp.path() / "artifacts" / run.to_string() / (id.to_string() + c.suffix);
    EXPECT_EQ(store->artifact_path(*metadata), expected);
    EXPECT_EQ(FileTracingStore::artifact_path_for(temp.path(), run.to_string(), id.to_string(), c.extension), expected);
    EXPECT_EQ(read_file(expected), bytes);
    EXPECT_EQ(metadata->byte_length, fs::file_size(expected));
    EXPECT_EQ(metadata->sha256, Sha256Digest::of(read_file(expected)));
    EXPECT_EQ(metadata->uri, ArtifactUri::from_ids(run, id));
    EXPECT_EQ(metadata->file_extension, c.extension);
    EXPECT_EQ(mode_of(expected), 0600u);
    EXPECT_EQ(mode_of(expected.parent_path()), 0700u);
    EXPECT_EQ(names_in(expected.parent_path()).size(), 1u);
  }
}

TEST(FileStoreTest, ArtifactFailuresLeaveNoFile) {
  struct Case {
    std::string name;
    std::string declared;
    std::string actual;
    std::optional<std::string> extension;
    bool fail_at_end;
    std::string code;
  };
  const std::string kMismatch = "kiv.tracing.store.artifact_integrity_mismatch";
  const Case cases[] = {
      {"one byte longer", "abcd", "abcde", "png", false, kMismatch},
      {"one byte shorter", "abcd", "abc", "png", false, kMismatch},
      {"same length, other bytes", "abcd", "abce", "png", false, kMismatch},
      {"empty but declared", "a", "", std::nullopt, false, kMismatch},
      {"source fails", "abcd", "abcd", "png", true, "kiv.tracing.store.artifact_read_failed"},
      {"extension leaves the folder", "abcd", "abcd", "png/../../../x", false, "kiv.tracing.store.artifact_write_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto store = *FileTracingStore::open(temp.path());
    RunId run = RunId::generate();
    auto result = store->write_artifact(request_for(run, c.declared, c.actual, c.extension, c.fail_at_end));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code.str(), c.code);
    // No run folder, no temporary file.
    EXPECT_TRUE(names_in(temp.path() / "artifacts").empty());
    EXPECT_TRUE(names_in(temp.path() / ".writing").empty());
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{".writing", "artifacts", "records.jsonl"}));
  }
}

// A source's own digest spares the second hashing only when it is the one
// declared; the length is checked either way.
TEST(FileStoreTest, ASourcesOwnDigestCountsOnlyWhenItIsTheDeclaredOne) {
  struct Case {
    std::string name;
    std::string declared;
    std::string actual;
    std::string digest_of;  // what the source's own digest was computed from
    bool stored;
  };
  const Case cases[] = {
      {"digest of the declared bytes", "abcd", "abcd", "abcd", true},
      {"other bytes with their own digest", "abcd", "abce", "abce", false},
      {"more bytes than declared", "abcd", "abcde", "abcd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto store = *FileTracingStore::open(temp.path());
    RunId run = RunId::generate();
    ArtifactRequest request = request_for(run, c.declared, c.actual, "png");
    request.source = std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(c.actual.begin(), c.actual.end()),
                                                        Sha256Digest::of(c.digest_of));
    auto result = store->write_artifact(std::move(request));
    ASSERT_EQ(result.ok(), c.stored);
    if (!c.stored) {
      EXPECT_EQ(result.error().code.str(), "kiv.tracing.store.artifact_integrity_mismatch");
      continue;
    }
    std::ifstream file(store->artifact_path(*result), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.actual);
  }
}

TEST(FileStoreTest, ASymbolicLinkAtTheRunFolderIsNotFollowed) {
  TempDir temp;
  fs::path root = temp.path() / "store";
  auto store = *FileTracingStore::open(root);
  RunId run = RunId::generate();
  fs::create_directories(temp.path() / "outside");
  fs::create_directory_symlink(temp.path() / "outside", root / "artifacts" / run.to_string());
  auto result = store->write_artifact(request_for(run, "abc", "abc", "png"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code.str(), "kiv.tracing.store.artifact_write_failed");
  EXPECT_TRUE(names_in(temp.path() / "outside").empty());
}

}  // namespace
}  // namespace kiv::tracing
