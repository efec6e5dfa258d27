#pragma once
// What /proc shows of this process's threads, for tests that stop it.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kiv::platform::linux_x11 {

// Whether every thread but the calling one sleeps: a thread just started
// is runnable until it first runs.
inline bool other_threads_sleep() {
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  bool sleeping = true;
  const auto self = static_cast<pid_t>(gettid());
  while (const dirent* entry = readdir(dir)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid <= 0 || tid == self) continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') sleeping = false;
  }
  closedir(dir);
  return sleeping;
}

}  // namespace kiv::platform::linux_x11
