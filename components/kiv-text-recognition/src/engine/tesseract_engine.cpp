#include "engine/tesseract_engine.hpp"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

#include "kiv/base/address_room.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/text_recognition/tessdata_dir.hpp"
#include "scripts/tesseract_languages.hpp"
#include "engine/user_words_file.hpp"

namespace kiv::text_recognition {

namespace {

// tesseract logs its warnings (no resolution, unreadable word list) to
// standard error, which belongs to this process's caller.
constexpr const char* kQuietLog = "/dev/null";

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The OpenMP runtime tesseract brought in. Loaded privately (as a module's
// dependency) it is not in the global scope, so it is asked for by name.
void* openmp_symbol(const char* name) {
  if (void* symbol = ::dlsym(RTLD_DEFAULT, name)) return symbol;
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  return runtime ? ::dlsym(runtime, name) : nullptr;
}

// leptonica answers a picture it has no memory for with none, which
// tesseract reads on without looking (the process ends on a bad address):
// thrown instead, it fails the recognition saying memory ran out.
void* pixels_or_throw(std::size_t bytes) {
  if (void* pixels = std::malloc(bytes)) return pixels;
  throw std::bad_alloc();
}

void free_pixels(void* pixels) { std::free(pixels); }

}  // namespace

void throw_when_pictures_find_no_memory() { setPixMemoryManager(&pixels_or_throw, &free_pixels); }

namespace {

// Settings tesseract keeps once for the whole process. Set before any
// engine loads and only read afterwards, so engines can load side by side:
// the log file, and no search for tables in a page's layout (a tenth to a
// sixth of the layout's time on a screen; grids, file lists, forms and a
// table ruled between paragraphs keep the same lines in the same order
// without it). leptonica writes its own complaints (a box tesseract asks
// it to clip lying outside the picture) to standard error: none are kept.
void set_process_settings() {
  static std::once_flag once;
  std::call_once(once, [] {
    throw_when_pictures_find_no_memory();
    setMsgSeverity(L_SEVERITY_NONE);
    tesseract::TessBaseAPI settings;
    settings.SetVariable("debug_file", kQuietLog);
    settings.SetVariable("textord_tabfind_find_tables", "0");
  });
}

// A pack file is a count of parts, each part's offset in the file (-1 for
// a part it lacks) and the parts in that order. The part of the word list
// the LSTM reader searches:
constexpr std::size_t kLstmWordListPart = 19;
constexpr std::uint32_t kMostParts = 1000;

// `length` bytes of `fd` from `at` into `out`.
bool read_at(int fd, std::int64_t at, char* out, std::int64_t length) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, out, static_cast<std::size_t>(length), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += got;
    length -= got;
  }
  return true;
}

// The whole of `fd`, `size` bytes long, but its LSTM word list.
bool read_without_word_list(int fd, std::int64_t size, std::vector<char>& data) {
  std::uint32_t count = 0;
  if (!read_at(fd, 0, reinterpret_cast<char*>(&count), sizeof count)) return false;
  const auto header = static_cast<std::int64_t>(sizeof count + std::min(count, kMostParts) * sizeof(std::int64_t));
  std::vector<std::int64_t> offsets(count <= kMostParts ? count : 0);
  if (!read_at(fd, sizeof count, reinterpret_cast<char*>(offsets.data()),
               static_cast<std::int64_t>(offsets.size() * sizeof(std::int64_t))))
    return false;
  std::int64_t start = size;
  std::int64_t end = size;
  if (offsets.size() > kLstmWordListPart && offsets[kLstmWordListPart] >= header) {
    start = offsets[kLstmWordListPart];
    for (std::size_t i = kLstmWordListPart + 1; i < offsets.size(); ++i) {
      if (offsets[i] >= 0) {
        end = offsets[i];
        break;
      }
    }
    if (end < start || end > size) start = end = size;
  }
  const std::int64_t dropped = end - start;
  if (dropped > 0) {
    offsets[kLstmWordListPart] = -1;
    for (auto& offset : offsets)
      if (offset > start) offset -= dropped;
  }
  const auto at = static_cast<std::int64_t>(sizeof count + offsets.size() * sizeof(std::int64_t));
  if (start < at) return false;
  data.resize(static_cast<std::size_t>(size - dropped));
  std::memcpy(data.data(), &count, sizeof count);
  std::memcpy(data.data() + sizeof count, offsets.data(), offsets.size() * sizeof(std::int64_t));
  if (!read_at(fd, at, data.data() + at, start - at)) return false;
  return dropped == 0 || read_at(fd, end, data.data() + start, size - end);
}

std::string debian_package_for(const std::string& pack) {
  std::string name = "tesseract-ocr-" + pack;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

bool read_pack(const char* filename, std::vector<char>* data) {
  // Only a regular file: a FIFO in its place is not waited on, nor a
  // terminal taken as the controlling one.
  auto fd = kiv::base::open_regular_file(filename);
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return false;
  const std::int64_t size = info.st_size;
  if (is_script_pack(std::filesystem::path(filename).filename().string()))
    return read_without_word_list(fd->get(), size, *data);
  data->resize(static_cast<std::size_t>(size));
  return read_at(fd->get(), 0, data->data(), size);
}

std::string EngineSetup::key() const { return dir + '\0' + joined(packs, '+') + '\0' + joined(custom_words, '\n'); }

EngineSetup engine_setup(const std::vector<std::string>& packs, const std::vector<std::string>& custom_words) {
  return EngineSetup{tessdata_dir(), packs, custom_words};
}

bool pack_installed(const std::string& dir, const std::string& pack) {
  return is_file(dir + "/" + pack + ".traineddata");
}

// The OpenMP runtime reads OMP_THREAD_LIMIT only while the process loads, so
// parallel regions are switched off instead; the setting belongs to each
// calling thread.
void serialize_openmp_in_this_thread() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(openmp_symbol("omp_set_max_active_levels"));
  thread_local bool serialized = false;
  if (set_levels && !serialized) set_levels(0);
  serialized = true;
}

Status packs_installed(const EngineSetup& setup) {
  for (const auto& pack : setup.packs) {
    if (!pack_installed(setup.dir, pack)) {
      return fail(ErrorKind::unavailable, "tesseract language pack " + pack + " is not installed in " + setup.dir,
                  "install the package " + debian_package_for(pack));
    }
  }
  return kiv::base::Ok{};
}

Error out_of_memory() {
  return Error{ErrorKind::failed, "text recognition ran out of memory",
               "give kiv more memory (raise the address-space limit, ulimit -v) or read a smaller region"};
}

namespace {

// The room an engine starts with: leptonica's first pictures and the
// engine's tables. Leptonica does not survive every allocation it is
// refused, so without it the engine is not started (what the packs take
// later fails as a std::bad_alloc, which is answered).
constexpr std::size_t kRoomToStart = std::size_t{16} << 20;

Result<std::unique_ptr<tesseract::TessBaseAPI>> load_engine_now(const EngineSetup& setup,
                                                                const std::function<bool()>& give_up) {
  if (auto installed = packs_installed(setup); !installed) return kiv::base::err(installed.error());
  if (!kiv::base::address_room(kRoomToStart)) return kiv::base::err(out_of_memory());

  // The legacy classifier's adaptive matcher serves only the legacy engine;
  // these engines run the LSTM reader alone. (Tesseract 5.3 still builds
  // its adaptive templates at load whatever this says.) Every line picture
  // is dark ink on white paper (see line_picture): only a line read with
  // little confidence, under half, is read again inverted (below 0.7, the
  // engine's own, that pass was a third of a dialog's reading, and kept no
  // better words).
  std::vector<std::string> names{"classify_enable_adaptive_matcher", "invert_threshold"};
  std::vector<std::string> values{"0", "0.5"};
  std::optional<UserWordsFile> words_file;
  if (!setup.custom_words.empty()) {
    auto created = UserWordsFile::create(setup.custom_words);
    if (!created) return kiv::base::err(created.error());
    words_file.emplace(std::move(*created));
    names.push_back("user_words_file");
    values.push_back(words_file->path());
  }

  set_process_settings();
  if (give_up && give_up()) return fail(ErrorKind::failed, "engine loading was given up");
  const std::string languages = joined(setup.packs, '+');
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(setup.dir.c_str(), 0, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false,
                &read_pack) != 0) {
    return fail(ErrorKind::failed, "tesseract could not load the language packs " + languages + " from " + setup.dir,
                "reinstall the tesseract language packages");
  }
  return api;
}

}  // namespace

Result<std::unique_ptr<tesseract::TessBaseAPI>> load_engine(const EngineSetup& setup,
                                                            const std::function<bool()>& give_up) {
  try {
    return load_engine_now(setup, give_up);
  } catch (const std::bad_alloc&) {
    return kiv::base::err(out_of_memory());
  } catch (const std::exception& caught) {
    return fail(ErrorKind::failed, std::string("tesseract failed loading its language packs: ") + caught.what());
  }
}

std::unique_ptr<tesseract::TessBaseAPI> make_layout_api() {
  set_process_settings();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  api->InitForAnalysePage();
  return api;
}

}  // namespace kiv::text_recognition
