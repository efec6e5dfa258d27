#include "kiv/driver_common/accessibility.hpp"

#include "kiv/driver_common/text.hpp"

namespace kiv::driver_common {

kiv::base::Status<DriverError> FocusTextOptions::validate() const {
  if (is_blank(app)) {
    return kiv::base::err(DriverError::invalid_input("accessibility.focus_text requires a non-empty app"));
  }
  const std::string& selected = std::visit([](const auto& s) -> const std::string& { return s.text; }, selector);
  if (is_blank(selected)) {
    return kiv::base::err(DriverError::invalid_input("accessibility.focus_text requires a non-empty query or AX path"));
  }
  if (expected_role && is_blank(*expected_role)) {
    return kiv::base::err(
        DriverError::invalid_input("accessibility.focus_text expected_role must be non-empty when supplied"));
  }
  return kiv::base::Ok{};
}

void to_json(kiv::base::Json& out, const AxFocusResult& result) {
  out = kiv::base::Json::object();
  out["app"] = result.app;
  out["pid"] = result.pid;
  out["path"] = result.path;
  out["role"] = result.role;
  out["title"] = result.title;
  out["value"] = result.value;
  out["query"] = result.query;
  out["input_action_result"] = result.input_action_result;
}

}  // namespace kiv::driver_common
