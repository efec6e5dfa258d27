#pragma once
// A scripted teach-click watch for tests: answers what the test set and
// remembers the prompts and time-outs it was given.

#include <vector>

#include "kiv/platform/click_watch.hpp"

namespace kiv::platform {

class FakeClickWatch final : public ClickWatch {
 public:
  Result<std::optional<ObservedPress>> answer = std::optional<ObservedPress>();
  std::vector<std::string> prompts;
  std::vector<std::chrono::milliseconds> timeouts;

  Result<std::optional<ObservedPress>> teach(const std::string& prompt, std::chrono::milliseconds timeout) override {
    prompts.push_back(prompt);
    timeouts.push_back(timeout);
    return answer;
  }
};

}  // namespace kiv::platform
