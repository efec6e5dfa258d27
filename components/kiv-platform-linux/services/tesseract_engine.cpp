#include "tesseract_engine.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <tesseract/baseapi.h>

#include <mutex>
#include <optional>

#include "kiv/platform/linux_x11/tesseract_recognition.hpp"
#include "user_words_file.hpp"

namespace kiv::platform::linux_x11 {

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

// Settings tesseract keeps once for the whole process. Set before any
// engine loads and only read afterwards, so engines can load side by side:
// the log file, and no search for tables in a page's layout (a tenth to a
// sixth of the layout's time on a screen; grids, file lists, forms and a
// table ruled between paragraphs keep the same lines in the same order
// without it).
void set_process_settings() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI settings;
    settings.SetVariable("debug_file", kQuietLog);
    settings.SetVariable("textord_tabfind_find_tables", "0");
  });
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

std::string EngineSetup::key() const { return dir + '\0' + joined(packs, '+') + '\0' + joined(custom_words, '\n'); }

EngineSetup engine_setup(const std::vector<std::string>& packs, const std::vector<std::string>& custom_words) {
  return EngineSetup{tessdata_dir(), packs, custom_words};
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

Result<std::unique_ptr<tesseract::TessBaseAPI>> load_engine(const EngineSetup& setup,
                                                            const std::function<bool()>& give_up) {
  for (const auto& pack : setup.packs) {
    if (!is_file(setup.dir + "/" + pack + ".traineddata")) {
      return fail(ErrorKind::unavailable, "tesseract language pack " + pack + " is not installed in " + setup.dir,
                  "install the package " + debian_package_for(pack));
    }
  }

  std::vector<std::string> names;
  std::vector<std::string> values;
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
  if (api->Init(setup.dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
      0) {
    return fail(ErrorKind::failed, "tesseract could not load the language packs " + languages + " from " + setup.dir,
                "reinstall the tesseract language packages");
  }
  return api;
}

std::unique_ptr<tesseract::TessBaseAPI> make_layout_api() {
  set_process_settings();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  api->InitForAnalysePage();
  return api;
}

}  // namespace kiv::platform::linux_x11
