#pragma once
// A scripted accessibility tree for tests: tests build applications with
// windows and elements, inject failures and read back what was focused and
// performed. Not thread-safe.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/accessibility.hpp"

namespace kiv::platform {

struct FakeAxNode {
  AxAttributes attributes;
  std::vector<std::string> actions;
  std::vector<std::string> attribute_names;
  std::optional<std::int64_t> visible_children;  // none: the element has no such list
  std::optional<std::int64_t> contents;          // none: the element has no such list
  bool focusable = true;                         // setting the focus fails otherwise
  std::vector<FakeAxNode> children;
};

struct FakeAxApplication {
  AxApplication application;
  bool has_tree = true;  // false: it offers no accessibility tree at all
  FakeAxNode element;    // the application's own element; its children are the windows
  std::optional<std::size_t> focused_window;
};

enum class FakeAxCall { set_focused, action_names, perform_action, attribute_names, child_count };

struct FakeAxPerformed {
  ProcessId pid = 0;
  std::vector<std::size_t> path;  // child positions below the application element
  std::string action;
  friend bool operator==(const FakeAxPerformed&, const FakeAxPerformed&) = default;
};

class FakeAccessibility final : public Accessibility {
 public:
  bool is_trusted = true;
  std::vector<FakeAxApplication> apps;  // frontmost first
  std::optional<ProcessId> frontmost;   // none: nothing is active

  FakeAxApplication& add_application(AxApplication application);
  // The node at `path` (child positions below the application element); null when absent.
  FakeAxNode* node(ProcessId pid, const std::vector<std::size_t>& path);

  // Every later call of that kind fails with `error` until cleared.
  void fail(FakeAxCall call, Error error) { failures_[call] = std::move(error); }
  void clear_failures() { failures_.clear(); }
  const std::vector<FakeAxPerformed>& performed() const { return performed_; }
  std::size_t focus_writes() const { return focus_writes_; }

  bool trusted() override { return is_trusted; }
  Result<std::vector<AxApplication>> applications() override;
  Result<std::optional<AxApplication>> frontmost_application() override;
  AxElement application_element(ProcessId pid) override;
  std::optional<AxElement> first_window(const AxElement& application) override;
  std::vector<AxElement> children(const AxElement& element) override;
  AxAttributes attributes(const AxElement& element) override;
  Status set_focused(const AxElement& element) override;
  Result<std::vector<std::string>> action_names(const AxElement& element) override;
  Status perform_action(const AxElement& element, const std::string& action) override;
  Result<std::vector<std::string>> attribute_names(const AxElement& element) override;
  Result<std::optional<std::int64_t>> child_count(const AxElement& element, AxChildList list) override;

 private:
  struct Located {
    FakeAxApplication* app = nullptr;
    FakeAxNode* node = nullptr;
    std::vector<std::size_t> path;
  };
  Located locate(const AxElement& element);
  std::optional<Error> failure(FakeAxCall call) const;

  std::map<FakeAxCall, Error> failures_;
  std::vector<FakeAxPerformed> performed_;
  std::size_t focus_writes_ = 0;
};

}  // namespace kiv::platform
