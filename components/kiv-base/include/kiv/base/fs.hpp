#pragma once
// File-system helpers for private files: descriptors, atomic replacement,
// lock files and the per-user runtime folder.

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/lock_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/unique_fd.hpp"
