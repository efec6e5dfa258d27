#include "atspi_accessibility.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>

#include "atspi_bus.hpp"
#include "atspi_vocabulary.hpp"
#include "kiv/platform/linux_x11/app_identity.hpp"
#include "kiv/platform/process.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr std::uint32_t kScreenCoordinates = 0;

const std::set<std::string> kListRoles{"list", "list box", "table", "tree", "tree table", "table row", "tree item"};

struct Registered {
  AxElement element;
  ProcessId pid = 0;
};

std::vector<AxElement> references(GVariant* array) {
  std::vector<AxElement> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* owner = nullptr;
  const gchar* object = nullptr;
  while (g_variant_iter_loop(&iter, "(&s&o)", &owner, &object)) {
    if (!owner || !*owner || !object || std::string_view(object) == kNullPath) continue;
    out.push_back(AxElement{owner, object});
  }
  return out;
}

std::string decimal(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : "";
}

Error no_bus() { return Error{ErrorKind::unavailable, "the accessibility bus is not reachable", {}}; }

class AtspiAccessibility final : public Accessibility {
 public:
  AtspiAccessibility(AtspiBusOptions options, AtspiDesktop desktop)
      : bus_(std::move(options)), desktop_(std::move(desktop)) {}

  bool trusted() override { return bus_.reachable(); }

  Result<std::vector<AxApplication>> applications() override {
    std::lock_guard lock(mutex_);
    auto desktop_apps = desktop_.running_applications();
    if (!desktop_apps.ok()) return kiv::base::err(desktop_apps.error());
    auto registered = registered_applications();
    std::vector<AxApplication> out;
    for (const auto& app : *desktop_apps) {
      out.push_back(AxApplication{app.pid, app.identity, accessible_name(registered, app.pid)});
    }
    for (const auto& entry : registered) {
      if (entry.pid <= 0) continue;
      bool known = std::any_of(out.begin(), out.end(), [&](const AxApplication& a) { return a.pid == entry.pid; });
      if (known) continue;
      AppIdentity identity = application_identity({std::nullopt, std::nullopt, process_command_name(entry.pid)});
      out.push_back(AxApplication{entry.pid, std::move(identity), name_of(entry.element)});
    }
    return out;
  }

  Result<std::optional<AxApplication>> frontmost_application() override {
    std::lock_guard lock(mutex_);
    auto front = desktop_.frontmost_application();
    if (!front.ok()) return kiv::base::err(front.error());
    if (!*front) return std::optional<AxApplication>();
    const auto& app = **front;
    std::string name = app.pid > 0 ? accessible_name(registered_applications(), app.pid) : "";
    return std::optional<AxApplication>(AxApplication{app.pid, app.identity, std::move(name)});
  }

  AxElement application_element(ProcessId pid) override {
    std::lock_guard lock(mutex_);
    if (pid <= 0) return {};
    for (auto& entry : registered_applications()) {
      if (entry.pid == pid) return entry.element;
    }
    return {};
  }

  std::optional<AxElement> first_window(const AxElement& application) override {
    std::lock_guard lock(mutex_);
    auto windows = children_of(application);
    if (!windows.ok() || windows->empty()) return std::nullopt;
    std::optional<AxElement> showing;
    for (const auto& window : *windows) {
      auto states = states_of(window);
      if (!states.ok()) continue;
      if (states->has(AtspiState::active)) return window;
      if (!showing && states->has(AtspiState::showing)) showing = window;
    }
    return showing ? showing : std::optional<AxElement>(windows->front());
  }

  std::vector<AxElement> children(const AxElement& element) override {
    std::lock_guard lock(mutex_);
    auto kids = children_of(element);
    return kids.ok() ? std::move(*kids) : std::vector<AxElement>{};
  }

  AxAttributes attributes(const AxElement& element) override {
    std::lock_guard lock(mutex_);
    AxAttributes out;
    if (element.empty()) return out;
    auto role_read = role_name_of(element);
    const std::string role_name = role_read.ok() ? *role_read : "";
    auto states_read = states_of(element);
    const AtspiStates states = states_read.ok() ? *states_read : AtspiStates{};
    const auto object_attributes = object_attributes_of(element);
    auto interfaces_read = interfaces_of(element);
    const auto interfaces = interfaces_read.ok() ? *interfaces_read : std::set<std::string>{};

    out.role = ax_role(role_name, states);
    out.subrole = ax_subrole(role_name, object_attributes);
    out.title = string_property(element, kAccessible, "Name");
    out.description = string_property(element, kAccessible, "Description");
    out.identifier = string_property(element, kAccessible, "AccessibleId");
    if (out.identifier.empty()) out.identifier = lookup(object_attributes, "id");
    out.placeholder = lookup(object_attributes, "placeholder-text");
    out.value = value_of(element, role_name, states, interfaces);
    out.focused = states.has(AtspiState::focused);
    if (states_read.ok()) {
      // Toolkits mark an insensitive widget with neither state.
      out.enabled = states.has(AtspiState::enabled) || states.has(AtspiState::sensitive);
      out.showing = states.has(AtspiState::showing);
    }
    out.labelled = labelled_by_this(element);
    if (interfaces.count(kComponent)) out.frame = frame_of(element);
    return out;
  }

  Status set_focused(const AxElement& element) override {
    std::lock_guard lock(mutex_);
    if (element.empty()) return missing_element();
    auto reply = bus_.call(element.owner, element.object, kComponent, "GrabFocus", nullptr, "(b)");
    if (!reply.ok()) return kiv::base::err(reply.error());
    gboolean granted = FALSE;
    g_variant_get(reply->get(), "(b)", &granted);
    if (!granted) return fail(ErrorKind::failed, "the element refused the focus");
    return ok();
  }

  Result<std::vector<std::string>> action_names(const AxElement& element) override {
    std::lock_guard lock(mutex_);
    if (element.empty()) return empty_unless_unreachable<std::vector<std::string>>();
    auto names = mapped_actions(element);
    if (!names.ok()) return kiv::base::err(names.error());
    std::vector<std::string> out;
    for (auto& name : *names) {
      if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
  }

  Status perform_action(const AxElement& element, const std::string& action) override {
    std::lock_guard lock(mutex_);
    if (element.empty()) return missing_element();
    auto names = mapped_actions(element);
    if (!names.ok()) return kiv::base::err(names.error());
    auto found = std::find(names->begin(), names->end(), action);
    if (action.empty() || found == names->end()) {
      return fail(ErrorKind::not_found, "the element offers no action " + action);
    }
    auto index = static_cast<gint32>(found - names->begin());
    auto reply = bus_.call(element.owner, element.object, kAction, "DoAction", g_variant_new("(i)", index), "(b)");
    if (!reply.ok()) return kiv::base::err(reply.error());
    gboolean done = FALSE;
    g_variant_get(reply->get(), "(b)", &done);
    if (!done) return fail(ErrorKind::failed, "the element did not perform " + action);
    return ok();
  }

  Result<std::vector<std::string>> attribute_names(const AxElement& element) override {
    std::lock_guard lock(mutex_);
    if (element.empty()) return empty_unless_unreachable<std::vector<std::string>>();
    auto interfaces_read = interfaces_of(element);
    if (!interfaces_read.ok()) return kiv::base::err(interfaces_read.error());
    const auto& interfaces = *interfaces_read;
    auto role_name = role_name_of(element);
    if (!role_name.ok()) return kiv::base::err(role_name.error());
    const auto object_attributes = object_attributes_of(element);

    std::vector<std::string> out{"AXRole", "AXRoleDescription"};
    if (!ax_subrole(*role_name, object_attributes).empty()) out.push_back("AXSubrole");
    for (const char* name : {"AXTitle", "AXDescription", "AXIdentifier", "AXParent", "AXChildren",
                             "AXChildrenInNavigationOrder", "AXFocused", "AXEnabled"}) {
      out.push_back(name);
    }
    if (interfaces.count(kComponent)) out.insert(out.end(), {"AXPosition", "AXSize", "AXFrame"});
    if (interfaces.count(kText) || interfaces.count(kValue) || ax_value_is_checked_state(*role_name)) {
      out.push_back("AXValue");
    }
    if (interfaces.count(kText)) out.push_back("AXNumberOfCharacters");
    if (interfaces.count(kValue)) out.insert(out.end(), {"AXMinValue", "AXMaxValue"});
    if (object_attributes.count("placeholder-text")) out.push_back("AXPlaceholderValue");
    if (kListRoles.count(*role_name)) out.push_back("AXVisibleChildren");
    if (*role_name == "scroll pane") out.push_back("AXContents");
    return out;
  }

  Result<std::optional<std::int64_t>> child_count(const AxElement& element, AxChildList list) override {
    std::lock_guard lock(mutex_);
    using Count = std::optional<std::int64_t>;
    if (element.empty()) return empty_unless_unreachable<Count>();
    auto kids = children_of(element);
    if (!kids.ok()) return kiv::base::err(kids.error());
    auto count_if = [&](auto&& keep) {
      return Count(static_cast<std::int64_t>(std::count_if(kids->begin(), kids->end(), keep)));
    };
    switch (list) {
      case AxChildList::children:
      case AxChildList::navigation_order: return Count(static_cast<std::int64_t>(kids->size()));
      case AxChildList::visible_children:
      case AxChildList::contents: break;
    }
    auto role_name = role_name_of(element);
    if (!role_name.ok()) return kiv::base::err(role_name.error());
    if (list == AxChildList::visible_children) {
      if (!kListRoles.count(*role_name)) return Count();
      return count_if([&](const AxElement& child) {
        auto states = states_of(child);
        return states.ok() && states->has(AtspiState::showing);
      });
    }
    if (*role_name != "scroll pane") return Count();
    return count_if([&](const AxElement& child) {
      auto child_role = role_name_of(child);
      return !child_role.ok() || *child_role != "scroll bar";
    });
  }

 private:
  template <typename T>
  Result<T> empty_unless_unreachable() {
    if (!bus_.reachable()) return kiv::base::err(no_bus());
    return T{};
  }

  Status missing_element() {
    if (!bus_.reachable()) return kiv::base::err(no_bus());
    return fail(ErrorKind::not_found, "the application offers no accessibility element");
  }

  std::vector<Registered> registered_applications() {
    std::vector<Registered> out;
    auto reply = bus_.call(kRegistry, kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply.ok()) return out;
    GVariant* array = g_variant_get_child_value(reply->get(), 0);
    for (auto& element : references(array)) {
      auto pid = bus_.process_of(element.owner);
      out.push_back(Registered{std::move(element), pid.ok() ? *pid : 0});
    }
    g_variant_unref(array);
    return out;
  }

  std::string accessible_name(const std::vector<Registered>& registered, ProcessId pid) {
    for (const auto& entry : registered) {
      if (entry.pid == pid) return name_of(entry.element);
    }
    return "";
  }

  std::string name_of(const AxElement& element) { return string_property(element, kAccessible, "Name"); }

  Result<std::vector<AxElement>> children_of(const AxElement& element) {
    if (element.empty()) return std::vector<AxElement>{};
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply.ok()) return kiv::base::err(reply.error());
    GVariant* array = g_variant_get_child_value(reply->get(), 0);
    auto out = references(array);
    g_variant_unref(array);
    return out;
  }

  Result<std::string> role_name_of(const AxElement& element) {
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetRoleName", nullptr, "(s)");
    if (!reply.ok()) return kiv::base::err(reply.error());
    const gchar* name = nullptr;
    g_variant_get(reply->get(), "(&s)", &name);
    return std::string(name ? name : "");
  }

  Result<AtspiStates> states_of(const AxElement& element) {
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetState", nullptr, "(au)");
    if (!reply.ok()) return kiv::base::err(reply.error());
    std::vector<std::uint32_t> words;
    GVariantIter* iter = nullptr;
    g_variant_get(reply->get(), "(au)", &iter);
    guint32 word = 0;
    while (g_variant_iter_next(iter, "u", &word)) words.push_back(word);
    g_variant_iter_free(iter);
    return AtspiStates(words);
  }

  // The first element this one is the label for; empty when none.
  AxElement labelled_by_this(const AxElement& element) {
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetRelationSet", nullptr, "(a(ua(so)))");
    if (!reply.ok()) return {};
    AxElement found;
    GVariantIter* relations = nullptr;
    g_variant_get(reply->get(), "(a(ua(so)))", &relations);
    guint32 type = 0;
    GVariant* targets = nullptr;
    while (found.empty() && g_variant_iter_next(relations, "(u@a(so))", &type, &targets)) {
      if (type == kAtspiRelationLabelFor) {
        auto elements = references(targets);
        if (!elements.empty()) found = std::move(elements.front());
      }
      g_variant_unref(targets);
    }
    g_variant_iter_free(relations);
    return found;
  }

  std::map<std::string, std::string> object_attributes_of(const AxElement& element) {
    std::map<std::string, std::string> out;
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetAttributes", nullptr, "(a{ss})");
    if (!reply.ok()) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply->get(), "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_loop(iter, "{&s&s}", &key, &value)) out[key ? key : ""] = value ? value : "";
    g_variant_iter_free(iter);
    return out;
  }

  Result<std::set<std::string>> interfaces_of(const AxElement& element) {
    std::set<std::string> out;
    auto reply = bus_.call(element.owner, element.object, kAccessible, "GetInterfaces", nullptr, "(as)");
    if (!reply.ok()) return kiv::base::err(reply.error());
    GVariantIter* iter = nullptr;
    g_variant_get(reply->get(), "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(iter, "&s", &name)) out.insert(name ? name : "");
    g_variant_iter_free(iter);
    return out;
  }

  std::string string_property(const AxElement& element, const char* interface, const char* name) {
    auto value = bus_.property(element.owner, element.object, interface, name);
    if (!value.ok() || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_STRING)) return "";
    return g_variant_get_string(value->get(), nullptr);
  }

  static std::string lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? "" : it->second;
  }

  std::string value_of(const AxElement& element, const std::string& role_name, const AtspiStates& states,
                       const std::set<std::string>& interfaces) {
    if (interfaces.count(kText)) {
      auto reply = bus_.call(element.owner, element.object, kText, "GetText", g_variant_new("(ii)", 0, -1), "(s)");
      if (!reply.ok()) return "";
      const gchar* text = nullptr;
      g_variant_get(reply->get(), "(&s)", &text);
      return text ? text : "";
    }
    if (interfaces.count(kValue)) {
      auto value = bus_.property(element.owner, element.object, kValue, "CurrentValue");
      if (!value.ok() || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_DOUBLE)) return "";
      return decimal(g_variant_get_double(value->get()));
    }
    if (ax_value_is_checked_state(role_name)) return states.has(AtspiState::checked) ? "1" : "0";
    return "";
  }

  Rect frame_of(const AxElement& element) {
    auto reply = bus_.call(element.owner, element.object, kComponent, "GetExtents",
                           g_variant_new("(u)", kScreenCoordinates), "((iiii))");
    if (!reply.ok()) return {};
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply->get(), "((iiii))", &x, &y, &width, &height);
    Point origin;
    if (desktop_.desktop_origin) {
      if (auto o = desktop_.desktop_origin(); o.ok()) origin = *o;
    }
    return Rect{x - origin.x, y - origin.y, static_cast<double>(width), static_cast<double>(height)};
  }

  Result<std::vector<std::string>> mapped_actions(const AxElement& element) {
    auto reply = bus_.call(element.owner, element.object, kAction, "GetActions", nullptr, "(a(sss))");
    if (!reply.ok()) {
      // An element without the action interface simply has no actions.
      if (reply.error().kind == ErrorKind::unsupported) return std::vector<std::string>{};
      return kiv::base::err(reply.error());
    }
    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply->get(), "(a(sss))", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(iter, "(&s&s&s)", &name, nullptr, nullptr)) names.emplace_back(name ? name : "");
    g_variant_iter_free(iter);
    return ax_action_names(names);
  }

  AtspiBus bus_;
  AtspiDesktop desktop_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Accessibility> make_atspi_accessibility(AtspiBusOptions options, AtspiDesktop desktop) {
  return std::make_unique<AtspiAccessibility>(std::move(options), std::move(desktop));
}

}  // namespace kiv::platform::linux_x11
