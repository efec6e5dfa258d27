#pragma once
// Typed records over the located JSON tree: an object with its keys in any
// order (unknown keys skipped), or an array of the values in field order.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kiv/base/located_json.hpp"

namespace kiv::scan::detail {

using kiv::base::Node;
using kiv::base::Read;
using kiv::base::ReadError;

template <typename R>
struct Field {
  std::string_view name;
  bool required = true;
  std::function<kiv::base::Status<ReadError>(const Node&, R&)> read;
};

template <typename R>
struct RecordForm {
  std::string_view name;    // "struct ScanBounds"
  std::string_view length;  // "struct ScanBounds with 4 elements"
  std::vector<Field<R>> fields;
};

template <typename R>
Read<R> read_record(const Node& node, const RecordForm<R>& form) {
  R record{};
  const std::size_t count = form.fields.size();
  if (node.kind == Node::Kind::Object) {
    std::vector<bool> seen(count, false);
    for (const auto& member : node.members) {
      std::size_t k = 0;
      while (k < count && member.key != form.fields[k].name) ++k;
      if (k == count) continue;
      if (auto read = form.fields[k].read(member.value, record); !read) return kiv::base::err(std::move(read).error());
      seen[k] = true;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (!seen[k] && form.fields[k].required) return kiv::base::err(kiv::base::missing_field(node, form.fields[k].name));
    }
    return record;
  }
  if (node.kind == Node::Kind::Array) {
    const std::size_t given = std::min(count, node.items.size());
    for (std::size_t k = 0; k < given; ++k) {
      if (auto read = form.fields[k].read(node.items[k], record); !read) return kiv::base::err(std::move(read).error());
    }
    if (node.items.size() > count) return kiv::base::err(kiv::base::trailing_elements(node, count));
    if (node.items.size() < count) return kiv::base::err(kiv::base::invalid_length(node, form.length));
    return record;
  }
  return kiv::base::err(kiv::base::invalid_type(node, form.name));
}

// A field read by `reader` into `member`.
template <typename R, typename T, typename Reader>
std::function<kiv::base::Status<ReadError>(const Node&, R&)> into(T R::*member, Reader reader) {
  return [member, reader](const Node& node, R& record) -> kiv::base::Status<ReadError> {
    auto value = reader(node);
    if (!value) return kiv::base::err(std::move(value).error());
    record.*member = std::move(value).value();
    return kiv::base::Ok{};
  };
}

// An array of values read by `reader`.
template <typename Reader>
auto sequence_of(Reader reader) {
  using T = std::decay_t<decltype(reader(std::declval<const Node&>()).value())>;
  return [reader](const Node& node) -> Read<std::vector<T>> {
    if (node.kind != Node::Kind::Array) return kiv::base::err(kiv::base::invalid_type(node, "a sequence"));
    std::vector<T> values;
    values.reserve(node.items.size());
    for (const Node& item : node.items) {
      auto value = reader(item);
      if (!value) return kiv::base::err(std::move(value).error());
      values.push_back(std::move(value).value());
    }
    return values;
  };
}

}  // namespace kiv::scan::detail
