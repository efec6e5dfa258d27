#include "kiv/bridge_gen/bridge_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kiv/base/unique_fd.hpp"
#include "kiv/bridge_gen/generator.hpp"

namespace kiv::bridge_gen {

namespace fs = std::filesystem;

kiv::base::Result<Module, std::string> read_declarations(const fs::path& path) {
  auto fail = [&](int errnum) {
    return kiv::base::err("failed to read bridge declarations " + path.string() + ": " +
                          kiv::base::os_error_text(errnum));
  };
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno);
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  auto module = parse_declarations(text, path.string());
  if (!module) return kiv::base::err("failed to parse bridge declarations " + module.error().render());
  return std::move(module).value();
}

kiv::base::Status<std::string> write_text_file(const fs::path& path, std::string_view text) {
  kiv::base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return kiv::base::err(kiv::base::os_error_text(errno));
  if (auto written = kiv::base::write_all(fd.get(), text); !written) return kiv::base::err(written.error());
  if (auto closed = fd.close(); !closed) return kiv::base::err(closed.error());
  return kiv::base::Ok{};
}

namespace {

kiv::base::Status<std::string> write_generated(const fs::path& path, std::string_view text,
                                               std::vector<fs::path>& written) {
  auto status = write_text_file(path, text);
  if (!status) return kiv::base::err("failed to write generated bridge file " + path.string() + ": " + status.error());
  written.push_back(path);
  return kiv::base::Ok{};
}

}  // namespace

kiv::base::Result<std::vector<fs::path>, std::string> write_core_files(const fs::path& out) {
  std::vector<fs::path> written;
  if (auto s = write_generated(out / kCoreHeaderName, core_header_text(), written); !s)
    return kiv::base::err(s.error());
  if (auto s = write_generated(out / kCoreSourceName, core_source_text(), written); !s)
    return kiv::base::err(s.error());
  return written;
}

kiv::base::Result<std::vector<fs::path>, std::string> write_bridge_files(const Module& module, const fs::path& out,
                                                                         std::string_view component,
                                                                         std::string_view declarations_name,
                                                                         bool with_core) {
  auto generated = generate_bridge(module, component, declarations_name);
  if (!generated) return kiv::base::err(generated.error());
  const fs::path dir = out / std::string(component);
  std::error_code ignored;
  fs::create_directories(dir, ignored);  // a failure shows in the writes below
  std::vector<fs::path> written;
  const std::string base(component);
  if (auto s = write_generated(dir / (base + ".h"), generated->header, written); !s) return kiv::base::err(s.error());
  if (auto s = write_generated(dir / (base + std::string(kGlueExtension)), generated->glue, written); !s)
    return kiv::base::err(s.error());
  if (with_core) {
    auto core = write_core_files(out);
    if (!core) return kiv::base::err(core.error());
    written.insert(written.end(), core->begin(), core->end());
  }
  return written;
}

}  // namespace kiv::bridge_gen
