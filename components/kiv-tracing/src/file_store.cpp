#include "kiv/tracing/file_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <vector>

#include "kiv/base/private_files.hpp"
#include "kiv/base/sha256.hpp"
#include "kiv/base/uuid.hpp"

namespace kiv::tracing {
namespace {

constexpr std::string_view kOpenFailed = "kiv.tracing.store.open_failed";
constexpr std::string_view kRecordWriteFailed = "kiv.tracing.store.record_write_failed";
constexpr std::string_view kReadFailed = "kiv.tracing.store.artifact_read_failed";
constexpr std::string_view kMismatch = "kiv.tracing.store.artifact_integrity_mismatch";
constexpr std::string_view kWriteFailed = "kiv.tracing.store.artifact_write_failed";

// Largest piece asked of a byte source at once: hashed, then written while
// still in the cache.
// Artifacts being written wait here, beside the run folders' parent, so that
// finding those a killed writer left lists no run folder.
constexpr const char* kWritingFolder = ".writing";
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// A failure of the system call on `path`, with the system's reason.
StoreError system_failure(std::string_view code, const std::filesystem::path& path, int error) {
  return store_error(code, path.string() + ": " + base::os_error_text(error));
}

std::string file_name(std::string_view artifact_id, const std::optional<std::string>& extension) {
  std::string name(artifact_id);
  if (extension) {
    name.push_back('.');
    name += *extension;
  }
  return name;
}

// A name that stays inside its folder.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The marker inside a temporary name: ".<run>.<name>.tmp-<pid>-<random>".
constexpr std::string_view kTemporaryMarker = ".tmp-";

// A temporary file in `dir`, named after its run, the target and the
// writing process, 0600.
// Error: the errno value.
base::Result<std::pair<base::UniqueFd, std::string>, int> create_temporary(int dir, const std::string& run,
                                                                           const std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = "." + run + "." + name + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
                       base::Uuid::new_v7().to_string().substr(24);
    base::UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return std::make_pair(std::move(fd), std::move(temp));
    if (errno != EEXIST) return base::err(errno);
  }
  return base::err(EEXIST);
}

// The writer's pid in a temporary name, when the name is one.
std::optional<pid_t> temporary_owner(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  std::size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view rest = name.substr(marker + kTemporaryMarker.size());
  std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

// A run folder's name: a run id (8-4-4-4-12 lower-case hex digits).
bool is_run_folder_name(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The run a temporary name belongs to, when it names one.
std::optional<std::string_view> temporary_run(std::string_view name) {
  if (name.size() < 38 || name[37] != '.') return std::nullopt;
  std::string_view run = name.substr(1, 36);
  return is_run_folder_name(run) ? std::optional(run) : std::nullopt;
}

// Removes the temporary files in `writing` whose writer no longer exists (a
// process killed in the middle of an artifact), and the empty run folders in
// `artifacts` they name that no live writer's temporary file names: a writer
// killed between making the folder and moving its file in. A folder goes
// before the temporary file naming it, so one left empty is always named by
// a temporary file until it is gone. Only `writing` is listed and no other
// run folder is touched: the cost does not grow with the runs the store keeps.
void remove_abandoned_temporaries(int writing, int artifacts) {
  int copy = ::fcntl(writing, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return;
  }
  std::vector<std::string> abandoned;
  std::set<std::string, std::less<>> written_runs;  // runs a live writer is writing
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    std::optional<pid_t> owner = temporary_owner(name);
    if (!owner) continue;
    if (::kill(*owner, 0) != 0 && errno == ESRCH) {
      abandoned.emplace_back(name);
    } else if (auto run = temporary_run(name)) {
      written_runs.emplace(*run);
    }
  }
  ::closedir(stream);
  for (const std::string& name : abandoned) {
    // Removing a folder fails unless it is empty.
    auto run = temporary_run(name);
    if (run && !written_runs.contains(*run)) ::unlinkat(artifacts, std::string(*run).c_str(), AT_REMOVEDIR);
    ::unlinkat(writing, name.c_str(), 0);
  }
}

// Appenders hold the records file shared while they write; the torn-line
// check holds it alone, so a line still being written never looks torn.
class RecordsLock {
 public:
  RecordsLock(int fd, int operation) : fd_(fd) {
    while (::flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }
  ~RecordsLock() { ::flock(fd_, LOCK_UN); }
  RecordsLock(const RecordsLock&) = delete;
  RecordsLock& operator=(const RecordsLock&) = delete;

 private:
  int fd_;
};

// The last byte of a non-empty file is not a line feed.
bool ends_inside_a_line(int fd) {
  RecordsLock alone(fd, LOCK_EX);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
 public:
  TemporaryName(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~TemporaryName() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& name() const { return name_; }
  void keep() { name_.clear(); }

 private:
  int dir_;
  std::string name_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const StoreError& error) { return out << error.to_string(); }

namespace {

// A private folder of the store, made when missing and never reached through
// a symbolic link.
base::Result<base::UniqueFd, StoreError> open_store_folder(const std::filesystem::path& folder) {
  if (auto made = base::create_private_dirs(folder); !made) {
    return base::err(store_error(kOpenFailed, std::move(made).error()));
  }
  auto opened = base::open_nofollow_errno(folder, O_RDONLY | O_DIRECTORY);
  if (!opened) {
    // A symbolic link to a folder fails as "not a folder": say what it is.
    struct stat link {};
    const bool is_link = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    return base::err(system_failure(kOpenFailed, folder, is_link ? ELOOP : opened.error()));
  }
  return std::move(opened).value();
}

}  // namespace

base::Result<std::shared_ptr<FileTracingStore>, StoreError> FileTracingStore::open(const std::filesystem::path& root) {
  auto artifacts = open_store_folder(root / "artifacts");
  if (!artifacts) return base::err(std::move(artifacts).error());
  auto writing = open_store_folder(root / kWritingFolder);
  if (!writing) return base::err(std::move(writing).error());
  remove_abandoned_temporaries(writing->get(), artifacts->get());
  // O_NONBLOCK keeps a FIFO planted at the name from blocking the open; read
  // access is for the check of its last byte.
  const std::filesystem::path records_path = root / "records.jsonl";
  auto records = base::open_nofollow_errno(records_path, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK, 0600);
  if (!records) {
    // A socket cannot be opened at all: say what it is rather than ENXIO.
    struct stat named {};
    if (::lstat(records_path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode) &&
        !S_ISLNK(named.st_mode))
      return base::err(store_error(kOpenFailed, records_path.string() + ": not a regular file"));
    return base::err(system_failure(kOpenFailed, records_path, records.error()));
  }
  struct stat info {};
  if (::fstat(records->get(), &info) != 0) return base::err(system_failure(kOpenFailed, records_path, errno));
  if (!S_ISREG(info.st_mode)) return base::err(store_error(kOpenFailed, records_path.string() + ": not a regular file"));
  int flags = ::fcntl(records->get(), F_GETFL);
  if (flags < 0 || ::fcntl(records->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return base::err(system_failure(kOpenFailed, records_path, errno));
  }
  // A line torn by a process that died or a disk that filled stays one bad
  // line: the first line of this process starts on a line of its own.
  const bool torn = ends_inside_a_line(records->get());
  auto store = std::shared_ptr<FileTracingStore>(new FileTracingStore(
      root, std::move(artifacts).value(), std::move(writing).value(), std::move(records).value()));
  store->line_cut_short_ = torn;
  return store;
}

namespace {
void append_record_line(std::string& out, const TraceRecord& record) {
  out += "{\"version\":1,\"record\":";
  append_json(out, record);
  out += "}\n";
}
}  // namespace

std::string FileTracingStore::record_line(const TraceRecord& record) {
  std::string line;
  append_record_line(line, record);
  return line;
}

base::Status<StoreError> FileTracingStore::write(const TraceRecord& record) {
  std::lock_guard lock(records_mutex_);
  line_.clear();
  // A line cut short by an earlier failure is ended first, so that this
  // one stays whole.
  if (line_cut_short_) line_.push_back('\n');
  append_record_line(line_, record);
  // O_APPEND and one write per whole line: lines of other threads and
  // processes never land inside this one.
  RecordsLock shared(records_.get(), LOCK_SH);
  std::size_t written = 0;
  while (written < line_.size()) {
    ssize_t n = ::write(records_.get(), line_.data() + written, line_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      line_cut_short_ = line_cut_short_ || written > 0;
      return base::err(system_failure(kRecordWriteFailed, root_ / "records.jsonl", error));
    }
    written += static_cast<std::size_t>(n);
  }
  line_cut_short_ = false;
  return base::Ok{};
}

base::Result<ArtifactMetadata, StoreError> FileTracingStore::write_artifact(ArtifactRequest request) {
  std::string run = request.run_id.to_string();
  std::string name = file_name(request.artifact_id.to_string(), request.file_extension);
  if (!is_plain_name(name)) return base::err(store_error(kWriteFailed, "not a plain file name: " + name));
  const std::filesystem::path target = root_ / "artifacts" / run / name;

  // The bytes go to a temporary file in the store's writing folder; the run
  // folder is made only once they are whole, so a failed artifact leaves
  // neither.
  auto created = create_temporary(writing_dir_.get(), run, name);
  if (!created) return base::err(system_failure(kWriteFailed, target, created.error()));
  base::UniqueFd file = std::move(created->first);
  TemporaryName temporary(writing_dir_.get(), std::move(created->second));

  // Read at most one byte more than declared, so a longer source shows
  // without reading it all.
  const std::uint64_t allowance = request.byte_length + 1;
  std::uint64_t total = 0;
  base::Sha256 hasher;
  if (!request.source) return base::err(store_error(kReadFailed));
  // Bytes hashed when the artifact was made are not hashed a second time;
  // a file whose bytes those were is copied inside the kernel.
  const bool hashed = request.source->known_digest() == request.sha256;
  bool copied = false;
  if (hashed) {
    if (auto count = request.source->copy_into(file.get(), allowance)) {
      if (!*count) return base::err(store_error(kReadFailed, target.string() + ": " + std::move(*count).error()));
      total = **count;
      copied = true;
    }
  }
  while (!copied && total < allowance) {
    auto chunk = request.source->next_chunk(static_cast<std::size_t>(std::min<std::uint64_t>(allowance - total, kChunkBytes)));
    if (!chunk) return base::err(store_error(kReadFailed, std::move(chunk).error()));
    if (chunk->empty()) break;
    total += chunk->size();
    if (total > request.byte_length) break;
    if (!hashed) hasher.update(*chunk);
    std::string_view bytes(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    if (auto wrote = base::write_all(file.get(), bytes); !wrote) {
      return base::err(store_error(kWriteFailed, target.string() + ": " + std::move(wrote).error()));
    }
  }
  if (total != request.byte_length || (!hashed && Sha256Digest(hasher.finish()) != request.sha256)) {
    return base::err(store_error(kMismatch));
  }
  if (auto closed = file.close(); !closed) {
    return base::err(store_error(kWriteFailed, target.string() + ": " + std::move(closed).error()));
  }
  const bool made = ::mkdirat(artifacts_dir_.get(), run.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return base::err(system_failure(kWriteFailed, target.parent_path(), errno));
  base::UniqueFd run_dir(::openat(artifacts_dir_.get(), run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!run_dir || ::renameat(writing_dir_.get(), temporary.name().c_str(), run_dir.get(), name.c_str()) != 0) {
    const StoreError failure = system_failure(kWriteFailed, run_dir ? target : target.parent_path(), errno);
    // A run folder made for this artifact goes with it.
    if (made) ::unlinkat(artifacts_dir_.get(), run.c_str(), AT_REMOVEDIR);
    return base::err(failure);
  }
  temporary.keep();
  return request.metadata();
}

base::Status<StoreError> FileTracingStore::flush() { return base::Ok{}; }

std::filesystem::path FileTracingStore::artifact_path(const ArtifactMetadata& metadata) const {
  auto [run, artifact] = metadata.uri.ids();
  return artifact_path_for(root_, run.to_string(), artifact.to_string(), metadata.file_extension);
}

std::filesystem::path FileTracingStore::artifact_path_for(const std::filesystem::path& root, std::string_view run_id,
                                                          std::string_view artifact_id,
                                                          const std::optional<std::string>& extension) {
  return root / "artifacts" / std::string(run_id) / file_name(artifact_id, extension);
}

}  // namespace kiv::tracing
