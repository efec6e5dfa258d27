#include "kiv/http/exchange.hpp"

#include "header_names.hpp"

namespace kiv::http {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& field : headers)
    if (detail::equal_ignoring_case(field.name, name)) return std::string_view(field.value);
  return std::nullopt;
}

Headers headers_named(const Headers& headers, std::string_view name) {
  Headers named;
  for (const auto& field : headers)
    if (detail::equal_ignoring_case(field.name, name)) named.push_back(field);
  return named;
}

}  // namespace kiv::http
