#pragma once
// Replacing a file's contents so that readers see the old or the new
// contents, never a mixture, even after a crash.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::base {

// Writes `contents` to a new temporary file in the target's folder
// (created 0600, never through a symbolic link), gives it `mode`, flushes
// it to disk, renames it over `target` and flushes the folder. A symbolic
// link at `target` is replaced, not followed. On failure the temporary file
// is removed and the target is left as it was (unless only the final
// folder flush failed: the new contents are then in place).
Status<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                            mode_t mode = 0600, bool sync_directory = true);

// The steps of an atomic write, in the order they run.
enum class AtomicWriteStep : std::uint8_t {
  Create,       // the exclusive creation of the temporary file
  Protect,      // giving it its mode
  Write,        // writing the contents
  Flush,        // flushing (and closing) it
  Publish,      // the rename over the target, or the link to it
  FolderFlush,  // opening and flushing the folder
};

struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::Create;
  int os_error = 0;     // the errno value of the failing call
  std::string message;  // "failed to flush {temporary}: {os error}" and the like
};

struct AtomicWriteOptions {
  mode_t mode = 0600;
  // The temporary file, in the target's folder. Empty: a fresh hidden name
  // is made up. A given name that exists fails the Create step.
  std::filesystem::path temporary;
  // Links the temporary file to the target instead of renaming it over the
  // target: an existing target then fails the Publish step with EEXIST and
  // stays as it was. The temporary name is removed either way.
  bool link = false;
  bool sync_folder = true;
  // Flushes the open folder; returns 0 or an errno value. Null means
  // fsync(2); tests put a failing one here.
  int (*flush_folder)(int folder_fd) = nullptr;
};

// The same write with the options above, reporting which step failed and
// the system's error. Once the Publish step has succeeded only FolderFlush
// can fail, and the new contents are then in place. The folder is opened
// once: every step happens in the folder that was opened.
Status<AtomicWriteError> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                                 const AtomicWriteOptions& options);

// The same in a folder already open as the descriptor `folder` (checked by
// the caller): `name` and `options.temporary` are names in it, never paths,
// so a folder moved or swapped after it was checked is never written to.
// `folder_shown` names the folder in messages.
Status<AtomicWriteError> replace_file_atomically_at(int folder, const std::filesystem::path& folder_shown,
                                                    const std::string& name, std::string_view contents,
                                                    const AtomicWriteOptions& options);

}  // namespace kiv::base
