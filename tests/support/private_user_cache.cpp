// Linked into every unit test program: what a test caches (the fonts text
// recognition learns, say) goes to a folder of the process's own, removed
// when it ends, never to the user's cache folder. Set before main, so the
// programs a test starts inherit it; a test program started by another
// (a death test run anew) takes its parent's folder and leaves it be.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Names the folder a test program made, for the test programs it starts.
constexpr const char* kParentsFolder = "KIV_TEST_PRIVATE_CACHE";

class PrivateUserCache {
 public:
  PrivateUserCache() {
    const char* given = std::getenv("XDG_CACHE_HOME");
    const char* parents = std::getenv(kParentsFolder);
    if (given && parents && std::string(given) == parents) return;
    std::error_code failed;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
    std::string pattern = ((failed ? std::filesystem::path("/tmp") : temporary) / "kiv-test-cache-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    owner_ = ::getpid();
    ::setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
    ::setenv(kParentsFolder, folder_.c_str(), 1);
  }
  // A forked child that ends through exit() leaves it to its parent.
  ~PrivateUserCache() {
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PrivateUserCache(const PrivateUserCache&) = delete;
  PrivateUserCache& operator=(const PrivateUserCache&) = delete;

 private:
  std::filesystem::path folder_;
  pid_t owner_ = 0;
};

const PrivateUserCache kPrivateUserCache;

}  // namespace
