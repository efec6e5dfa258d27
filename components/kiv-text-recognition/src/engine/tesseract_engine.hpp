#pragma once
// Loading a tesseract engine for a set of language packs and custom words.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform_names.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

// What an engine is loaded with; engines of equal keys read alike.
struct EngineSetup {
  std::string dir;
  std::vector<std::string> packs;
  std::vector<std::string> custom_words;

  std::string key() const;
};

// The packs and words of `packs`/`custom_words` from the pack folder in use.
EngineSetup engine_setup(const std::vector<std::string>& packs, const std::vector<std::string>& custom_words);

// Whether the pack named `pack` is in the folder `dir`.
bool pack_installed(const std::string& dir, const std::string& pack);

// Reads a pack file as tesseract takes it. A script's pack ("Latin") comes
// without its LSTM word list (Latin's is 89 MB: fifteen seconds to load
// and 240 MB in each engine); the language pack beside it brings its own.
// False when the file cannot be read whole.
bool read_pack(const char* filename, std::vector<char>* data);

// Whether every pack of `setup` is in its folder; a missing one is
// `unavailable` and names the Debian package that brings it.
Status packs_installed(const EngineSetup& setup);

// A fresh engine: LSTM only, logging to nowhere. A pack missing from the
// folder is `unavailable` and names the Debian package that brings it.
// Engines may load on several threads at once; `give_up`, asked just
// before the packs are read, skips the load. Throws nothing: memory that
// runs out fails the load (out_of_memory).
Result<std::unique_ptr<tesseract::TessBaseAPI>> load_engine(const EngineSetup& setup,
                                                            const std::function<bool()>& give_up = {});

// The failure of a recognition, or of an engine's load, that could not get
// the memory it needed: the process's address-space limit (ulimit -v) or
// the machine's memory.
Error out_of_memory();

// An engine without language packs that can only find a page's layout;
// made in about a millisecond, it finds the layout an engine finds while
// the engine is still loading.
std::unique_ptr<tesseract::TessBaseAPI> make_layout_api();

// Pictures tesseract's image library cannot get the memory for throw
// std::bad_alloc instead of coming back empty. Set before any engine loads.
void throw_when_pictures_find_no_memory();

// tesseract parallelises its LSTM over OpenMP threads, which on a busy or
// small machine makes a screen several times slower; the engines here run
// side by side instead. Switches OpenMP's parallel regions off for the
// calling thread.
void serialize_openmp_in_this_thread();

}  // namespace kiv::text_recognition
