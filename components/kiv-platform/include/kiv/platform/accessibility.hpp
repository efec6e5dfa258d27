#pragma once
// The accessibility trees of running applications: reading their elements,
// giving one the keyboard focus and performing its actions. Roles, subroles
// and action names are given in the AX vocabulary the native layer speaks
// (AXTextField, AXButton, AXPress, ...).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

// Names one element of an application's tree. An empty handle names
// nothing: it has no children and reads as empty attributes.
struct AxElement {
  std::string owner;   // who serves the element
  std::string object;  // the element within its owner
  bool empty() const { return owner.empty(); }
  friend bool operator==(const AxElement&, const AxElement&) = default;
};

struct AxApplication {
  ProcessId pid = 0;
  AppIdentity identity;         // by the desktop's application rules
  std::string accessible_name;  // the name it gives itself to accessibility, "" when none
  friend bool operator==(const AxApplication&, const AxApplication&) = default;
};

// The attributes a tree capture reads; texts are "" when the element lacks them.
struct AxAttributes {
  std::string role;         // AXRole
  std::string subrole;      // AXSubrole
  std::string title;        // AXTitle
  std::string description;  // AXDescription
  std::string help;         // AXHelp
  std::string identifier;   // AXIdentifier
  std::string placeholder;  // AXPlaceholderValue
  std::string value;        // AXValue: the text, or a number in decimal
  bool focused = false;     // AXFocused
  bool enabled = true;      // AXEnabled
  bool showing = true;      // on screen: the element and its ancestors are shown
  AxElement labelled;       // the element this one is the label of; empty when none
  Rect frame;               // AXPosition and AXSize, in the desktop space
  friend bool operator==(const AxAttributes&, const AxAttributes&) = default;
};

// The lists of child elements an element may offer.
enum class AxChildList {
  children,          // AXChildren
  visible_children,  // AXVisibleChildren
  contents,          // AXContents
  navigation_order,  // AXChildrenInNavigationOrder
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may read and drive other applications' trees.
  virtual bool trusted() = 0;

  // Running applications, frontmost first.
  virtual Result<std::vector<AxApplication>> applications() = 0;
  // The application that owns the active window; none when nothing is active.
  virtual Result<std::optional<AxApplication>> frontmost_application() = 0;

  // The application's own element; empty when it offers no tree.
  virtual AxElement application_element(ProcessId pid) = 0;
  // The application's focused window, else its first window; none without windows.
  virtual std::optional<AxElement> first_window(const AxElement& application) = 0;

  // Reads answer empty values when the element cannot be read.
  virtual std::vector<AxElement> children(const AxElement& element) = 0;
  virtual AxAttributes attributes(const AxElement& element) = 0;

  virtual Status set_focused(const AxElement& element) = 0;
  virtual Result<std::vector<std::string>> action_names(const AxElement& element) = 0;
  virtual Status perform_action(const AxElement& element, const std::string& action) = 0;
  virtual Result<std::vector<std::string>> attribute_names(const AxElement& element) = 0;
  // The number of elements in one of its child lists; none when it has no such list.
  virtual Result<std::optional<std::int64_t>> child_count(const AxElement& element, AxChildList list) = 0;
};

}  // namespace kiv::platform
