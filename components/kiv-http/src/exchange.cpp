#include "kiv/http/exchange.hpp"

#include "header_names.hpp"

namespace kiv::http {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& field : headers)
    if (detail::equal_ignoring_case(field.name, name)) return std::string_view(field.value);
  return std::nullopt;
}

}  // namespace kiv::http
