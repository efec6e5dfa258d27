#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/trusted_files.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/pairing/file_store.hpp"
#include "terminal_in_place.hpp"
#include "test_support.hpp"

namespace kiv::daemon::pairing::persistence {
namespace {

using kiv::daemon::testing::mode_of;
using kiv::daemon::testing::other_user;
using kiv::daemon::testing::names_in;
using kiv::daemon::testing::read_file;
using kiv::daemon::testing::TempDir;
using kiv::daemon::testing::write_file;
using kiv::daemon::testing::write_private_file;
namespace fs = std::filesystem;

const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

kiv::base::Status<PairingError> add_token(FileStore& store, const std::string& digest) {
  return store.update([&](StoreFile& file) -> kiv::base::Status<PairingError> {
    file.tokens.push_back(PairingTokenRecord{digest, std::nullopt});
    return kiv::base::Ok{};
  });
}

std::string device_json(const std::string& pair_id, const std::string& digest) {
  return R"({"pair_id":")" + pair_id + R"(","label":"","enabled":true,"device_credentials":[{"credential_sha256":")" +
         digest + R"(","state":"active"}]})";
}

TEST(PairingFileStore, OpenMakesAPrivateFolderAndLockButNoStoreUntilTheFirstUpdate) {
  TempDir dir;
  const fs::path path = dir / "p" / "pairings.json";
  auto store = FileStore::open(path);
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  EXPECT_EQ(mode_of(dir / "p"), 0700u);
  EXPECT_EQ(mode_of(dir / "p" / "pairings.lock"), 0600u);
  EXPECT_EQ(names_in(dir / "p"), std::vector<std::string>{"pairings.lock"});
  EXPECT_EQ((*store)->with_snapshot([](const StoreFile& file) { return file; }), StoreFile{});

  ASSERT_TRUE(add_token(**store, kDigestA).ok());
  EXPECT_EQ(read_file(path), "{\n"
                             "  \"version\": 1,\n"
                             "  \"revision\": 1,\n"
                             "  \"devices\": [],\n"
                             "  \"tokens\": [\n"
                             "    {\n"
                             "      \"digest\": \"" + kDigestA + "\",\n"
                             "      \"expires_at\": null\n"
                             "    }\n"
                             "  ]\n"
                             "}\n");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir / "p"), (std::vector<std::string>{"pairings.json", "pairings.lock"}));

  // An existing folder is made private at every open.
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0777));
  ASSERT_TRUE(FileStore::open(dir / "shared" / "pairings.json").ok());
  EXPECT_EQ(mode_of(dir / "shared"), 0700u);
}

TEST(PairingFileStore, RefusesAStoreAnotherUserCouldHaveWritten) {
  TempDir dir;
  const std::string store = R"({"version":1,"revision":0,"devices":[]})";
  fs::create_directory(dir / "real");
  fs::permissions(dir / "real", fs::perms(0777));
  fs::create_symlink(dir / "real", dir / "linked");
  fs::create_directory(dir / "p");
  write_private_file(dir / "p" / "target.json", store);
  fs::create_symlink(dir / "p" / "target.json", dir / "p" / "link.json");
  ASSERT_EQ(::mkfifo((dir / "p" / "fifo.json").c_str(), 0600), 0);
  // A socket cannot be opened at all.
  kiv::base::UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listening);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "p" / "socket.json").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  auto with_mode = [&](const std::string& name, unsigned mode) {
    write_file(dir / "p" / name, store);
    fs::permissions(dir / "p" / name, fs::perms(mode));
    return dir / "p" / name;
  };
  struct Row {
    fs::path path;
    std::string reason;
  };
  const Row rows[] = {
      {dir / "linked" / "pairings.json", "its folder " + (dir / "linked").string() + " is a symbolic link"},
      {dir / "p" / "link.json", "it is a symbolic link"},
      {dir / "p" / "fifo.json", "it is not a regular file"},
      {dir / "p" / "socket.json", "it is not a regular file"},
      {with_mode("read.json", 0644), "it is readable by group and others (mode 0644); run chmod go-rw " +
                                         (dir / "p" / "read.json").string()},
      {with_mode("write.json", 0620), "it is writable by group (mode 0620); run chmod go-rw " +
                                          (dir / "p" / "write.json").string()},
  };
  for (const auto& row : rows) {
    auto refused = FileStore::open(row.path);
    ASSERT_FALSE(refused.ok()) << row.path;
    EXPECT_EQ(refused.error().to_string(), "refusing pairing store " + row.path.string() + ": " + row.reason);
  }
  EXPECT_EQ(mode_of(dir / "real"), 0777u);  // not touched through the link
  EXPECT_TRUE(names_in(dir / "real").empty());
}

TEST(PairingFileStore, RefusesAFolderOrStoreOfAnotherUser) {
  auto other = other_user();
  if (!other) GTEST_SKIP() << "needs root to give files to another user";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "planted");
  fs::permissions(dir / "planted", fs::perms(0777));
  write_private_file(dir / "planted" / "pairings.json", R"({"version":1,"revision":0,"devices":[]})");
  ASSERT_EQ(::chown((dir / "planted").c_str(), *other, *other), 0);
  ASSERT_EQ(::chown((dir / "planted" / "pairings.json").c_str(), *other, *other), 0);
  auto refused = FileStore::open(dir / "planted" / "pairings.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "refusing pairing store " + (dir / "planted" / "pairings.json").string() +
                                             ": its folder " + (dir / "planted").string() + " " +
                                             kiv::base::foreign_owner_text(*other));
  EXPECT_EQ(mode_of(dir / "planted"), 0777u);
  EXPECT_EQ(names_in(dir / "planted"), std::vector<std::string>{"pairings.json"});

  ASSERT_EQ(::chown((dir / "planted").c_str(), 0, 0), 0);
  refused = FileStore::open(dir / "planted" / "pairings.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "refusing pairing store " + (dir / "planted" / "pairings.json").string() +
                                             ": it " + kiv::base::foreign_owner_text(*other));
}

TEST(PairingFileStore, WritesEveryMemberInOrderAndReadsItBack) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  StoreFile expected;
  {
    auto store = FileStore::open(path);
    ASSERT_TRUE(store.ok());
    auto updated = (*store)->update([&](StoreFile& file) -> kiv::base::Status<PairingError> {
      file.devices.push_back(PairingRecord{"dev-1", "lab \"one\"", false,
                                           {DeviceCredential{kDigestA, CredentialState::Revoked},
                                            DeviceCredential{kDigestB, CredentialState::Active}}});
      file.devices.push_back(PairingRecord{"dev-2", "", true, {}});
      file.tokens.push_back(PairingTokenRecord{std::string(64, 'c'), 1700000000});
      expected = file;
      return kiv::base::Ok{};
    });
    ASSERT_TRUE(updated.ok()) << updated.error().to_string();
  }
  expected.revision = 1;
  const std::string text = read_file(path);
  EXPECT_NE(text.find("\"pair_id\": \"dev-1\",\n      \"label\": \"lab \\\"one\\\"\",\n      \"enabled\": false,\n"
                      "      \"device_credentials\": [\n        {\n          \"credential_sha256\": \"" +
                      kDigestA + "\",\n          \"state\": \"revoked\"\n        },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"device_credentials\": []"), std::string::npos) << text;
  EXPECT_NE(text.find("\"expires_at\": 1700000000"), std::string::npos) << text;
  auto reopened = FileStore::open(path);
  ASSERT_TRUE(reopened.ok()) << reopened.error().to_string();
  EXPECT_EQ((*reopened)->with_snapshot([](const StoreFile& file) { return file; }), expected);
}

TEST(PairingFileStore, RefusesAFileThatBreaksTheFormatOrTheRules) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  const std::string shown = path.string();
  auto store_with = [](const std::string& devices, const std::string& tokens = "[]") {
    return R"({"version":1,"revision":3,"devices":[)" + devices + R"(],"tokens":)" + tokens + "}";
  };
  struct Case {
    std::string text;
    std::string error;  // exact, or a prefix when it ends in "…"
  };
  const std::vector<Case> cases = {
      {store_with(device_json("a", kDigestA) + "," + device_json("a", kDigestB)), "duplicate paired-device ID: a"},
      {store_with(device_json("a", kDigestA) + "," + device_json("b", kDigestA)),
       "Device credential digest is already assigned to paired Device a"},
      {store_with(device_json("   ", kDigestA)), "pair_id must not be empty"},
      {store_with(device_json("a", std::string(63, 'a'))),
       "failed to update pairing store <pairing-store>: invalid Device credential digest"},
      {store_with(device_json("a", std::string(63, 'a') + "g")),
       "failed to update pairing store <pairing-store>: invalid Device credential digest"},
      {store_with("", R"([{"digest":"xyz"}])"),
       "failed to update pairing store <pairing-store>: invalid or duplicate pairing token digest"},
      {store_with("", R"([{"digest":")" + kDigestA + R"("},{"digest":")" + kDigestA + R"("}])"),
       "failed to update pairing store <pairing-store>: invalid or duplicate pairing token digest"},
      {R"({"version":2,"revision":0,"devices":[]})", "unsupported pairing store version 2 in " + shown},
      {"", "invalid pairing store " + shown + ": EOF while parsing a value at line 1 column 0"},
      {R"({"version":1,"revision":0,"revision":1,"devices":[]})",
       "invalid pairing store " + shown + ": duplicate field `revision` at line 1 column …"},
      {R"({"version":1,"revision":0})", "invalid pairing store " + shown + ": missing field `devices` at line 1 column 26"},
      {R"({"version":4294967296,"revision":0,"devices":[]})", "invalid pairing store " + shown + ": invalid value: …"},
      {R"({"version":1,"revision":-1,"devices":[]})", "invalid pairing store " + shown + ": invalid value: …"},
      {store_with(R"({"pair_id":"a","label":"","enabled":"yes"})"),
       "invalid pairing store " + shown + ": invalid type: string \"yes\", expected a boolean at line 1 column …"},
      {store_with(R"({"pair_id":"a","label":"","enabled":true,"device_credentials":[{"credential_sha256":")" +
                  kDigestA + R"(","state":"lost"}]})"),
       "invalid pairing store " + shown + ": unknown variant `lost`, expected `active` or `revoked` at line 1 column …"},
      {R"({"version":1,"revision":0,"devices":[]} x)", "invalid pairing store " + shown + ": trailing characters…"},
      {"[]", "invalid pairing store " + shown + ": invalid type: sequence, expected struct StoreFile…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_private_file(path, c.text);
    auto store = FileStore::open(path);
    ASSERT_FALSE(store.ok());
    const std::string text = store.error().to_string();
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - std::string("…").size()))) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
    // The failed open released the lock.
    ASSERT_TRUE(fs::remove(path));
    EXPECT_TRUE(FileStore::open(path).ok());
  }
}

TEST(PairingFileStore, FillsMissingListsAndDropsUnknownMembersOnTheNextWrite) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  write_private_file(path, R"({"version":1,"revision":7,"extra":{"a":[1]},"devices":[{"pair_id":"a","label":"l",)"
                   R"("enabled":true,"note":"x"}]})");
  auto store = FileStore::open(path);
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  EXPECT_TRUE((*store)->devices().front().device_credentials.empty());
  ASSERT_TRUE(add_token(**store, kDigestA).ok());
  const std::string text = read_file(path);
  EXPECT_EQ(text.find("extra"), std::string::npos) << text;
  EXPECT_EQ(text.find("note"), std::string::npos) << text;
  EXPECT_NE(text.find("\"revision\": 8,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"device_credentials\": []"), std::string::npos) << text;
}

TEST(PairingFileStore, OneOwnerAtATime) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  auto first = FileStore::open(path);
  ASSERT_TRUE(first.ok());
  auto second = FileStore::open(path);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().to_string().starts_with("failed to update pairing store " + path.string() +
                                                     ": another pairing-store owner holds " +
                                                     (dir / "pairings.lock").string() + ": "))
      << second.error().to_string();
  first.value().reset();
  EXPECT_TRUE(FileStore::open(path).ok());
}

TEST(PairingFileStore, APlantedLinkAtTheLockIsNotFollowed) {
  TempDir dir;
  write_file(dir / "victim", "x");
  fs::permissions(dir / "victim", fs::perms(0644));
  fs::create_symlink(dir / "victim", dir / "pairings.lock");
  auto store = FileStore::open(dir / "pairings.json");
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().to_string().starts_with("failed to update pairing store " + (dir / "pairings.json").string() +
                                                    ": failed to open lock " + (dir / "pairings.lock").string() + ": "))
      << store.error().to_string();
  EXPECT_EQ(mode_of(dir / "victim"), 0644u);
}

// A terminal at the store or at its lock is refused, and never becomes the
// controlling terminal of a daemon that leads a session with none.
TEST(PairingFileStore, ATerminalAtTheStoreOrItsLockIsRefusedAndNotTakenAsTheControllingTerminal) {
  struct Row {
    fs::path planted, store;
    std::string refusal;
  };
  TempDir store_dir, lock_dir;
  const Row rows[] = {
      {store_dir / "pairings.json", store_dir / "pairings.json",
       "refusing pairing store " + (store_dir / "pairings.json").string() + ": it is not a regular file"},
      {lock_dir / "pairings.lock", lock_dir / "pairings.json",
       "failed to update pairing store " + (lock_dir / "pairings.json").string() + ": failed to open lock " +
           (lock_dir / "pairings.lock").string() + ": it is not a regular file"},
  };
  for (const auto& row : rows) {
    kiv::testing::TerminalInPlace terminal;
    if (!terminal.plant_at(row.planted)) GTEST_SKIP() << "no terminal can be made here";
    EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
                auto store = FileStore::open(row.store);
                if (store.ok()) return "opened";
                return store.error().to_string() == row.refusal ? "" : store.error().to_string();
              }),
              "")
        << row.planted;
  }
}

// The folder checked is the folder used: another user who can rename it
// and put a link in its place, after the check or between two updates,
// gets nothing created or written at the link's end.
TEST(PairingFileStore, EverythingHappensInTheFolderThatWasChecked) {
  TempDir dir;
  fs::create_directory(dir / "elsewhere");
  auto swap = [&](const char* keep) {
    fs::rename(dir / ".kiv", dir / keep);
    fs::create_directory_symlink(dir / "elsewhere", dir / ".kiv");
  };
  FileStoreOptions options;
  options.folder_checked = [&] { swap("checked"); };
  auto store = FileStore::open(dir / ".kiv" / "pairings.json", options);
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  EXPECT_EQ(names_in(dir / "checked"), std::vector<std::string>{"pairings.lock"});

  fs::remove(dir / ".kiv");
  fs::rename(dir / "checked", dir / ".kiv");
  swap("moved");
  ASSERT_TRUE(add_token(**store, kDigestA).ok());
  EXPECT_EQ(names_in(dir / "moved"), (std::vector<std::string>{"pairings.json", "pairings.lock"}));
  EXPECT_NE(read_file(dir / "moved" / "pairings.json").find(kDigestA), std::string::npos);
  EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}

int failing_flush(int) { return EIO; }

TEST(PairingFileStore, AnUnconfirmedFolderFlushStillCommits) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  FileStoreOptions options;
  options.flush_folder = failing_flush;
  auto store = FileStore::open(path, options);
  ASSERT_TRUE(store.ok());
  auto first = add_token(**store, kDigestA);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().to_string(), "pairing store revision 1 committed, but directory durability could not be "
                                       "confirmed: " + kiv::base::os_error_text(EIO));
  EXPECT_EQ((*store)->with_snapshot([](const StoreFile& file) { return file.revision; }), 1u);
  EXPECT_NE(read_file(path).find(kDigestA), std::string::npos);
  EXPECT_FALSE(add_token(**store, kDigestB).ok());
  EXPECT_NE(read_file(path).find("\"revision\": 2,"), std::string::npos);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pairings.json", "pairings.lock"}));
}

TEST(PairingFileStore, AFailedUpdateWritesNothing) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  auto store = FileStore::open(path);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(add_token(**store, kDigestA).ok());
  const std::string before = read_file(path);

  auto refused = (*store)->update([](StoreFile& file) -> kiv::base::Status<PairingError> {
    file.tokens.clear();
    return kiv::base::err(PairingError::invalid_token());
  });
  EXPECT_EQ(refused.error(), PairingError::invalid_token());
  auto invalid = add_token(**store, kDigestA);  // a duplicate digest fails validation
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().to_string(),
            "failed to update pairing store <pairing-store>: invalid or duplicate pairing token digest");
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ((*store)->with_snapshot([](const StoreFile& file) { return file.tokens.size(); }), 1u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pairings.json", "pairings.lock"}));
}

TEST(PairingFileStore, RevisionOverflowIsRefused) {
  TempDir dir;
  const fs::path path = dir / "pairings.json";
  write_private_file(path, R"({"version":1,"revision":18446744073709551615,"devices":[]})");
  auto store = FileStore::open(path);
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  auto updated = add_token(**store, kDigestA);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().to_string(), "failed to update pairing store " + path.string() + ": pairing store revision overflow");
}

TEST(PairingFileStore, ABareFileNameLivesInTheWorkingDirectory) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  {
    auto store = FileStore::open("pairings.json");
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    EXPECT_TRUE(add_token(**store, kDigestA).ok());
  }
  fs::current_path(before);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pairings.json", "pairings.lock"}));
  EXPECT_EQ(FileStore::open("").error().to_string(), "failed to update pairing store : pairing store path has no parent");
  EXPECT_EQ(FileStore::open("/").error().to_string(), "failed to update pairing store /: pairing store path has no parent");
}

TEST(PairingFileStore, CompanionNames) {
  EXPECT_EQ(lock_path_for("/d/pairings.json"), fs::path("/d/pairings.lock"));
  EXPECT_EQ(lock_path_for("/d/pairings"), fs::path("/d/pairings.lock"));
  const std::string temporary = temporary_path_for("/d/pairings.json").string();
  EXPECT_TRUE(temporary.starts_with("/d/pairings.tmp-")) << temporary;
  EXPECT_EQ(temporary.size(), std::string("/d/pairings.tmp-").size() + 36);
  EXPECT_NE(temporary, temporary_path_for("/d/pairings.json").string());
}

}  // namespace
}  // namespace kiv::daemon::pairing::persistence
