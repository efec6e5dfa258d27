#include "kiv/platform/linux_x11/tesseract_recognition.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <optional>

#include "tesseract_languages.hpp"
#include "user_words_file.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// tesseract logs its warnings (no resolution, unreadable word list) to
// standard error, which belongs to this process's caller.
constexpr const char* kQuietLog = "/dev/null";

// Screens carry no resolution; tesseract assumes this one when told none.
constexpr int kAssumedDpi = 70;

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

// tesseract parallelises its LSTM over OpenMP threads, which on a busy or
// small machine makes a screen several times slower. The OpenMP runtime
// reads OMP_THREAD_LIMIT only while the process loads, so parallel regions
// are switched off instead; the setting belongs to each calling thread.
void serialize_openmp_in_this_thread() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(openmp_symbol("omp_set_max_active_levels"));
  thread_local bool serialized = false;
  if (set_levels && !serialized) set_levels(0);
  serialized = true;
}

std::string debian_package_for(const std::string& pack) {
  std::string name = "tesseract-ocr-" + pack;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// 8-bit grey composited over white, the form tesseract thresholds anyway.
std::vector<unsigned char> grey_over_white(const RgbaImage& image) {
  std::vector<unsigned char> grey(static_cast<std::size_t>(image.width * image.height));
  const std::uint8_t* p = image.rgba.data();
  for (auto& g : grey) {
    const unsigned white = 255u - p[3];  // colour is premultiplied, so white shows through by 1 - alpha
    const unsigned luma = (299u * (p[0] + white) + 587u * (p[1] + white) + 114u * (p[2] + white) + 500u) / 1000u;
    g = static_cast<unsigned char>(luma > 255u ? 255u : luma);
    p += 4;
  }
  return grey;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
  std::size_t begin = 0;
  while (begin < s.size() && space(s[begin])) ++begin;
  std::size_t end = s.size();
  while (end > begin && space(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The engine this thread keeps loaded, and what it was loaded with.
struct WarmEngine {
  std::string key;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

thread_local WarmEngine t_engine;

Result<tesseract::TessBaseAPI*> engine_for(const std::vector<std::string>& packs,
                                           const std::vector<std::string>& custom_words) {
  const std::string dir = tessdata_dir();
  const std::string languages = joined(packs, '+');
  const std::string key = dir + '\0' + languages + '\0' + joined(custom_words, '\n');
  if (t_engine.api && t_engine.key == key) return t_engine.api.get();
  t_engine = WarmEngine{};

  for (const auto& pack : packs) {
    if (!is_file(dir + "/" + pack + ".traineddata")) {
      return fail(ErrorKind::unavailable, "tesseract language pack " + pack + " is not installed in " + dir,
                  "install the package " + debian_package_for(pack));
    }
  }

  std::vector<std::string> names{"debug_file"};
  std::vector<std::string> values{kQuietLog};
  std::optional<UserWordsFile> words_file;
  if (!custom_words.empty()) {
    auto created = UserWordsFile::create(custom_words);
    if (!created) return kiv::base::err(created.error());
    words_file.emplace(std::move(*created));
    names.push_back("user_words_file");
    values.push_back(words_file->path());
  }

  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    return fail(ErrorKind::failed, "tesseract could not load the language packs " + languages + " from " + dir,
                "reinstall the tesseract language packages");
  }
  api->SetPageSegMode(tesseract::PSM_AUTO);
  t_engine = WarmEngine{key, std::move(api)};
  return t_engine.api.get();
}

// Lines in reading order; lines with no visible text are left out.
std::vector<TextObservation> read_lines(tesseract::TessBaseAPI& api, std::int64_t width, std::int64_t height) {
  std::vector<TextObservation> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  const auto level = tesseract::RIL_TEXTLINE;
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    std::string text = trimmed(raw.get());
    int left = 0, top = 0, right = 0, bottom = 0;
    if (text.empty() || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
    double confidence = it->Confidence(level) / 100.0;
    confidence = confidence < 0 ? 0 : confidence > 1 ? 1 : confidence;
    TextObservation line;
    line.candidates.push_back(TextCandidate{std::move(text), confidence});
    line.box = NormalizedBox{left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h};
    lines.push_back(std::move(line));
  } while (it->Next(level));
  return lines;
}

class TesseractRecognition final : public TextRecognition {
 public:
  Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                 const TextRecognitionOptions& options) override {
    if (image.width <= 0 || image.height <= 0 || image.width > INT32_MAX / 4 || image.height > INT32_MAX ||
        image.rgba.size() != static_cast<std::size_t>(image.width * image.height * 4)) {
      return fail(ErrorKind::invalid_argument, "the image for text recognition has no pixels or a wrong byte count");
    }
    auto packs = tesseract_packs_for(options.languages);
    if (!packs) return kiv::base::err(packs.error());
    if (packs->empty()) return fail(ErrorKind::invalid_argument, "no language was given for text recognition");
    serialize_openmp_in_this_thread();
    auto api = engine_for(*packs, options.custom_words);
    if (!api) return kiv::base::err(api.error());

    const std::vector<unsigned char> grey = grey_over_white(image);
    const int width = static_cast<int>(image.width);
    (*api)->SetImage(grey.data(), width, static_cast<int>(image.height), 1, width);
    (*api)->SetSourceResolution(kAssumedDpi);
    const int recognized = (*api)->Recognize(nullptr);
    auto lines = recognized == 0 ? read_lines(**api, image.width, image.height) : std::vector<TextObservation>{};
    (*api)->Clear();  // the image is ours only for this call
    if (recognized != 0) return fail(ErrorKind::failed, "tesseract could not recognise the image");
    return lines;
  }
};

}  // namespace

std::unique_ptr<TextRecognition> make_tesseract_recognition() { return std::make_unique<TesseractRecognition>(); }

}  // namespace kiv::platform::linux_x11
