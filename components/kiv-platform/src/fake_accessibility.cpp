#include "kiv/platform/fake_accessibility.hpp"

#include <charconv>

namespace kiv::platform {

namespace {

// Handles: the owner is the process id, the object the child positions
// below the application element joined with "/" ("" is the application).
std::string object_for(const std::vector<std::size_t>& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "/" : "") + std::to_string(path[i]);
  return out;
}

std::optional<std::vector<std::size_t>> path_for(const std::string& object) {
  std::vector<std::size_t> path;
  std::size_t start = 0;
  while (start < object.size()) {
    std::size_t end = object.find('/', start);
    if (end == std::string::npos) end = object.size();
    std::size_t value = 0;
    auto [ptr, ec] = std::from_chars(object.data() + start, object.data() + end, value);
    if (ec != std::errc{} || ptr != object.data() + end) return std::nullopt;
    path.push_back(value);
    start = end + 1;
  }
  return path;
}

void clear_focus(FakeAxNode& node) {
  node.attributes.focused = false;
  for (auto& child : node.children) clear_focus(child);
}

Error no_element() { return Error{ErrorKind::not_found, "the accessibility element does not exist", {}}; }

}  // namespace

FakeAxApplication& FakeAccessibility::add_application(AxApplication application) {
  FakeAxApplication app;
  app.application = std::move(application);
  app.element.attributes.role = "AXApplication";
  app.element.attributes.title = app.application.identity.name;
  apps.push_back(std::move(app));
  return apps.back();
}

FakeAxNode* FakeAccessibility::node(ProcessId pid, const std::vector<std::size_t>& path) {
  for (auto& app : apps) {
    if (app.application.pid != pid || !app.has_tree) continue;
    FakeAxNode* current = &app.element;
    for (std::size_t index : path) {
      if (index >= current->children.size()) return nullptr;
      current = &current->children[index];
    }
    return current;
  }
  return nullptr;
}

FakeAccessibility::Located FakeAccessibility::locate(const AxElement& element) {
  Located found;
  if (element.empty()) return found;
  auto path = path_for(element.object);
  if (!path) return found;
  for (auto& app : apps) {
    if (std::to_string(app.application.pid) != element.owner) continue;
    found.app = &app;
    found.node = node(app.application.pid, *path);
    found.path = *path;
    return found;
  }
  return found;
}

std::optional<Error> FakeAccessibility::failure(FakeAxCall call) const {
  if (auto it = failures_.find(call); it != failures_.end()) return it->second;
  return std::nullopt;
}

Result<std::vector<AxApplication>> FakeAccessibility::applications() {
  std::vector<AxApplication> out;
  for (const auto& app : apps) out.push_back(app.application);
  return out;
}

Result<std::optional<AxApplication>> FakeAccessibility::frontmost_application() {
  for (const auto& app : apps) {
    if (frontmost && app.application.pid == *frontmost) return std::optional<AxApplication>(app.application);
  }
  return std::optional<AxApplication>();
}

AxElement FakeAccessibility::application_element(ProcessId pid) {
  for (const auto& app : apps) {
    if (app.application.pid == pid && app.has_tree) return AxElement{std::to_string(pid), ""};
  }
  return AxElement{};
}

std::optional<AxElement> FakeAccessibility::first_window(const AxElement& application) {
  auto found = locate(application);
  if (!found.app || !found.node || !found.path.empty() || found.node->children.empty()) return std::nullopt;
  std::size_t window = found.app->focused_window.value_or(0);
  if (window >= found.node->children.size()) window = 0;
  return AxElement{application.owner, object_for({window})};
}

std::vector<AxElement> FakeAccessibility::children(const AxElement& element) {
  std::vector<AxElement> out;
  auto found = locate(element);
  if (!found.node) return out;
  for (std::size_t i = 0; i < found.node->children.size(); ++i) {
    auto path = found.path;
    path.push_back(i);
    out.push_back(AxElement{element.owner, object_for(path)});
  }
  return out;
}

AxAttributes FakeAccessibility::attributes(const AxElement& element) {
  auto found = locate(element);
  return found.node ? found.node->attributes : AxAttributes{};
}

Status FakeAccessibility::set_focused(const AxElement& element) {
  if (auto e = failure(FakeAxCall::set_focused)) return kiv::base::err(*e);
  auto found = locate(element);
  if (!found.node) return kiv::base::err(no_element());
  if (!found.node->focusable) return platform::fail(ErrorKind::unsupported, "the element does not take the focus");
  clear_focus(found.app->element);
  found.node->attributes.focused = true;
  ++focus_writes_;
  return ok();
}

Result<std::vector<std::string>> FakeAccessibility::action_names(const AxElement& element) {
  if (auto e = failure(FakeAxCall::action_names)) return kiv::base::err(*e);
  auto found = locate(element);
  return found.node ? found.node->actions : std::vector<std::string>{};
}

Status FakeAccessibility::perform_action(const AxElement& element, const std::string& action) {
  if (auto e = failure(FakeAxCall::perform_action)) return kiv::base::err(*e);
  auto found = locate(element);
  if (!found.node) return kiv::base::err(no_element());
  performed_.push_back(FakeAxPerformed{found.app->application.pid, found.path, action});
  return ok();
}

Result<std::vector<std::string>> FakeAccessibility::attribute_names(const AxElement& element) {
  if (auto e = failure(FakeAxCall::attribute_names)) return kiv::base::err(*e);
  auto found = locate(element);
  return found.node ? found.node->attribute_names : std::vector<std::string>{};
}

Result<std::optional<std::int64_t>> FakeAccessibility::child_count(const AxElement& element, AxChildList list) {
  if (auto e = failure(FakeAxCall::child_count)) return kiv::base::err(*e);
  auto found = locate(element);
  if (!found.node) return std::optional<std::int64_t>();
  switch (list) {
    case AxChildList::children:
    case AxChildList::navigation_order:
      return std::optional<std::int64_t>(static_cast<std::int64_t>(found.node->children.size()));
    case AxChildList::visible_children: return found.node->visible_children;
    case AxChildList::contents: return found.node->contents;
  }
  return std::optional<std::int64_t>();
}

}  // namespace kiv::platform
