#include "cpp_types.hpp"

namespace kiv::bridge_gen {

std::string cpp_type(const Type& type, std::string_view scope) {
  switch (type.kind) {
    case TypeKind::I32:
      return "std::int32_t";
    case TypeKind::I64:
      return "std::int64_t";
    case TypeKind::U64:
      return "std::uint64_t";
    case TypeKind::F64:
      return "double";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::String:
      return "std::string";
    case TypeKind::OptionalString:
      return "std::optional<std::string>";
    case TypeKind::VecI32:
      return "std::vector<std::int32_t>";
    case TypeKind::VecI64:
      return "std::vector<std::int64_t>";
    case TypeKind::VecF64:
      return "std::vector<double>";
    case TypeKind::VecBool:
      return "std::vector<bool>";
    case TypeKind::VecU8:
      return "std::vector<std::uint8_t>";
    case TypeKind::VecString:
      return "std::vector<std::string>";
    case TypeKind::Enum:
    case TypeKind::Record:
      return std::string(scope) + type.name;
    case TypeKind::Handle:
      return std::string(scope) + type.name + "Object*";
  }
  return "";
}

}  // namespace kiv::bridge_gen
