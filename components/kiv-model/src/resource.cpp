#include "kiv/resource.hpp"

#include "kiv/base/whitespace.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::resource {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

std::string without_hyphens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '-') out.push_back(c);
  return out;
}

std::string first_twelve(std::string text) {
  if (text.size() > 12) text.resize(12);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

IdentityError IdentityError::invalid_resource_id(std::string resource, unsigned length) {
  return IdentityError(Kind::InvalidResourceId, std::move(resource), length);
}
IdentityError IdentityError::invalid_runner_class_id() { return IdentityError(Kind::InvalidRunnerClassId, {}, 0); }
IdentityError IdentityError::empty_device_selector() { return IdentityError(Kind::EmptyDeviceSelector, {}, 0); }
IdentityError IdentityError::invalid_id_selector(std::string resource) {
  return IdentityError(Kind::InvalidIdSelector, std::move(resource), 0);
}

std::string IdentityError::to_string() const {
  switch (kind_) {
    case Kind::InvalidResourceId:
      return resource_ + " ID must be exactly " + std::to_string(length_) + " hexadecimal characters";
    case Kind::InvalidRunnerClassId:
      return "RunnerClass ID must not be empty or contain whitespace";
    case Kind::EmptyDeviceSelector:
      return "Device selector must not be empty";
    case Kind::InvalidIdSelector:
      return resource_ + " selector must be a non-empty hexadecimal ID prefix";
  }
  return {};
}

bool is_hex_id(std::string_view text, std::size_t length) { return text.size() == length && all_hex(text); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

IdResult<DeviceId> DeviceId::from_str(std::string_view text) {
  if (!is_hex_id(text, 64)) return kiv::base::err(IdentityError::invalid_resource_id("Device", 64));
  return DeviceId(ascii_lower(text));
}
std::string DeviceId::compact() const { return without_hyphens(text_); }
std::string DeviceId::short_form() const { return first_twelve(compact()); }

IdResult<RunId> RunId::from_str(std::string_view text) {
  if (!is_hex_id(text, 32)) return kiv::base::err(IdentityError::invalid_resource_id("Run", 32));
  return RunId(ascii_lower(text));
}
std::string RunId::compact() const { return without_hyphens(text_); }
std::string RunId::short_form() const { return first_twelve(compact()); }

IdResult<RunnerId> RunnerId::from_wire(std::string_view text) {
  if (!is_hex_id(text, 64)) return kiv::base::err(IdentityError::invalid_resource_id("Runner", 64));
  return RunnerId(ascii_lower(text));
}
std::string RunnerId::compact() const { return without_hyphens(text_); }
std::string RunnerId::short_form() const { return first_twelve(compact()); }

IdResult<RunnerClassId> RunnerClassId::from_str(std::string_view text) {
  if (text.empty()) return kiv::base::err(IdentityError::invalid_runner_class_id());
  // Any white-space character anywhere refuses the text.
  std::size_t i = 0;
  while (i < text.size()) {
    auto step = kiv::base::decode_utf8_step(text.substr(i));
    if (step.valid && kiv::base::is_unicode_whitespace(step.code_point))
      return kiv::base::err(IdentityError::invalid_runner_class_id());
    i += step.length;
  }
  return RunnerClassId(std::string(text));
}

std::string normalize_prefix(std::string_view text) { return ascii_lower(without_hyphens(kiv::base::trim_unicode_whitespace(text))); }

IdResult<DeviceSelector> DeviceSelector::parse_id(std::string_view text) {
  std::string prefix = normalize_prefix(text);
  if (prefix.empty() || prefix.size() > 64 || !all_hex(prefix))
    return kiv::base::err(IdentityError::invalid_id_selector("Device"));
  return DeviceSelector{std::move(prefix), std::nullopt};
}

bool DeviceSelector::matches(const DeviceId& id, std::string_view device_name) const {
  if (id_prefix && !starts_with(id.compact(), *id_prefix)) return false;
  if (name && *name != device_name) return false;
  return true;
}

bool DeviceSelector::matches_wire(std::string_view id, std::string_view device_name) const {
  if (id_prefix && !starts_with(normalize_prefix(id), *id_prefix)) return false;
  if (name && *name != device_name) return false;
  return true;
}

IdResult<RunSelector> RunSelector::parse(std::string_view text) {
  std::string prefix = normalize_prefix(text);
  if (prefix.empty() || !all_hex(prefix)) return kiv::base::err(IdentityError::invalid_id_selector("Run"));
  return RunSelector{std::move(prefix)};
}

bool RunSelector::matches_wire(std::string_view id) const { return starts_with(normalize_prefix(id), prefix); }

IdResult<RunnerSelector> RunnerSelector::parse(std::string_view text) {
  std::string prefix = normalize_prefix(text);
  if (prefix.empty() || !all_hex(prefix)) return kiv::base::err(IdentityError::invalid_id_selector("Runner"));
  return RunnerSelector{std::move(prefix)};
}

}  // namespace kiv::resource
