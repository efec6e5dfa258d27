#include <sstream>

#include "cpp_types.hpp"
#include "kiv/bridge_gen/generator.hpp"

namespace kiv::bridge_gen {

namespace {

struct Names {
  std::string component;      // kiv_driver_macos
  std::string cpp_namespace;  // kiv::driver_macos
  std::string guard;          // KIV_DRIVER_MACOS_H
  std::string upper;          // KIV_DRIVER_MACOS

  std::string c_record(std::string_view record) const { return component + "_" + std::string(record); }
  std::string c_function(std::string_view function) const { return component + "_" + std::string(function); }
  std::string native_ns() const { return cpp_namespace + "::native"; }
};

bool valid_component(std::string_view component) {
  if (!component.starts_with("kiv_") || component.size() == 4) return false;
  for (char c : component.substr(4))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string upper_snake(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0) {
      char before = name[i - 1];
      bool before_lower = (before >= 'a' && before <= 'z') || (before >= '0' && before <= '9');
      if (before_lower) out += '_';
    }
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string c_type(const Type& type, const Names& names) {
  switch (type.kind) {
    case TypeKind::I32:
      return "int32_t";
    case TypeKind::I64:
      return "int64_t";
    case TypeKind::U64:
      return "uint64_t";
    case TypeKind::F64:
      return "double";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::String:
      return "KivBridgeString";
    case TypeKind::OptionalString:
      return "KivBridgeOptionalString";
    case TypeKind::VecI32:
      return "KivBridgeVecI32";
    case TypeKind::VecI64:
      return "KivBridgeVecI64";
    case TypeKind::VecF64:
      return "KivBridgeVecF64";
    case TypeKind::VecBool:
      return "KivBridgeVecBool";
    case TypeKind::VecU8:
      return "KivBridgeVecU8";
    case TypeKind::VecString:
      return "KivBridgeVecString";
    case TypeKind::Enum:
    case TypeKind::Record:
    case TypeKind::Handle:
      return names.c_record(type.name);
  }
  return "";
}

bool is_owned(TypeKind kind) {
  switch (kind) {
    case TypeKind::String:
    case TypeKind::OptionalString:
    case TypeKind::VecI32:
    case TypeKind::VecI64:
    case TypeKind::VecF64:
    case TypeKind::VecBool:
    case TypeKind::VecU8:
    case TypeKind::VecString:
    case TypeKind::Record:
      return true;
    default:
      return false;
  }
}

std::string free_call(const Type& type, const std::string& lvalue) {
  switch (type.kind) {
    case TypeKind::String:
      return "kiv_bridge_string_free(&" + lvalue + ");";
    case TypeKind::OptionalString:
      return "kiv_bridge_optional_string_free(&" + lvalue + ");";
    case TypeKind::VecI32:
      return "kiv_bridge_vec_i32_free(&" + lvalue + ");";
    case TypeKind::VecI64:
      return "kiv_bridge_vec_i64_free(&" + lvalue + ");";
    case TypeKind::VecF64:
      return "kiv_bridge_vec_f64_free(&" + lvalue + ");";
    case TypeKind::VecBool:
      return "kiv_bridge_vec_bool_free(&" + lvalue + ");";
    case TypeKind::VecU8:
      return "kiv_bridge_vec_u8_free(&" + lvalue + ");";
    case TypeKind::VecString:
      return "kiv_bridge_vec_string_free(&" + lvalue + ");";
    default:
      return "";
  }
}

std::string default_init(const Type& type) {
  switch (type.kind) {
    case TypeKind::I32:
    case TypeKind::I64:
    case TypeKind::U64:
      return " = 0";
    case TypeKind::F64:
      return " = 0.0";
    case TypeKind::Bool:
      return " = false";
    case TypeKind::Enum:
      return "{}";
    default:
      return "";
  }
}

// A C++ value of `type` turned into its C form.
std::string to_c(const Type& type, const std::string& expr) {
  switch (type.kind) {
    case TypeKind::Enum:
      return "static_cast<std::int32_t>(" + expr + ")";
    case TypeKind::I32:
    case TypeKind::I64:
    case TypeKind::U64:
    case TypeKind::F64:
    case TypeKind::Bool:
      return expr;
    default:
      return "bridge_to_c(" + expr + ")";
  }
}

// A C value (an lvalue, released when owned) turned into its C++ form.
std::string take(const Type& type, const std::string& lvalue, const std::string& scope) {
  switch (type.kind) {
    case TypeKind::Enum:
      return "static_cast<" + scope + type.name + ">(" + lvalue + ")";
    case TypeKind::I32:
    case TypeKind::I64:
    case TypeKind::U64:
    case TypeKind::F64:
    case TypeKind::Bool:
      return lvalue;
    default:
      return "bridge_take(" + lvalue + ")";
  }
}

std::string c_params(const FunctionDecl& function, const Names& names) {
  if (function.params.empty()) return "void";
  std::string out;
  for (const auto& param : function.params) {
    if (!out.empty()) out += ", ";
    out += c_type(param.type, names) + " " + param.name;
  }
  return out;
}

std::string native_params(const FunctionDecl& function) {
  std::string out;
  for (const auto& param : function.params) {
    if (!out.empty()) out += ", ";
    out += cpp_type(param.type, "") + " " + param.name;
  }
  return out;
}

// The callers' spelling: handles are the owning classes of the bridge namespace.
std::string wrapper_type(const Type& type) {
  return type.kind == TypeKind::Handle ? type.name : cpp_type(type, "native::");
}

std::string wrapper_params(const FunctionDecl& function) {
  std::string out;
  for (const auto& param : function.params) {
    if (!out.empty()) out += ", ";
    std::string type = wrapper_type(param.type);
    bool by_reference = is_owned(param.type.kind) || param.type.kind == TypeKind::Handle;
    out += by_reference ? "const " + type + "& " + param.name : type + " " + param.name;
  }
  return out;
}

void write_c_part(std::ostringstream& out, const Module& module, const Names& names) {
  for (const auto& decl : module.enums) {
    out << "\n/* " << decl.name << ": crosses as its tag. */\n";
    out << "typedef int32_t " << names.c_record(decl.name) << ";\n";
    out << "enum {\n";
    for (const auto& item : decl.cases)
      out << "  " << names.upper << "_" << upper_snake(decl.name) << "_" << upper_snake(item.name) << " = " << item.tag
          << ",\n";
    out << "};\n";
  }
  for (const auto& handle : module.handles) {
    std::string c_name = names.c_record(handle.name);
    out << "\n/* " << handle.name << ": an owned native object; _free releases it (null is allowed). */\n";
    out << "typedef struct " << c_name << "_object* " << c_name << ";\n";
    out << "void " << c_name << "_free(" << c_name << " handle);\n";
  }
  for (const auto& record : module.records) {
    std::string c_name = names.c_record(record.name);
    out << "\ntypedef struct " << c_name << " {\n";
    if (record.fields.empty()) out << "  uint8_t unused;\n";
    for (const auto& field : record.fields) out << "  " << c_type(field.type, names) << " " << field.name << ";\n";
    out << "} " << c_name << ";\n";
    out << "void " << c_name << "_free(" << c_name << "* record);\n";
  }
  out << "\n";
  for (const auto& function : module.functions)
    out << c_type(function.result, names) << " " << names.c_function(function.name) << "(" << c_params(function, names)
        << ");\n";
}

void write_cpp_part(std::ostringstream& out, const Module& module, const Names& names) {
  out << "\n#ifdef __cplusplus\n\n#include <cstdint>\n#include <optional>\n#include <string>\n";
  if (!module.handles.empty()) out << "#include <utility>\n";
  out << "#include <vector>\n";
  out << "\nnamespace " << names.native_ns() << " {\n";
  for (const auto& decl : module.enums) {
    out << "\nenum class " << decl.name << " : std::int32_t {\n";
    for (const auto& item : decl.cases) out << "  " << item.name << " = " << item.tag << ",\n";
    out << "};\n";
  }
  for (const auto& record : module.records) {
    out << "\nstruct " << record.name << " {\n";
    for (const auto& field : record.fields)
      out << "  " << cpp_type(field.type, "") << " " << field.name << default_init(field.type) << ";\n";
    out << "  bool operator==(const " << record.name << "&) const = default;\n";
    out << "};\n";
  }
  for (const auto& handle : module.handles) {
    out << "\n// The native object behind a " << handle.name << ", defined by hand; `release` frees it.\n";
    out << "struct " << handle.name << "Object;\n";
    out << "void release(" << handle.name << "Object* object);\n";
  }
  out << "\n// Implemented by hand in plain C++; each answers a complete result.\n";
  for (const auto& function : module.functions)
    out << cpp_type(function.result, "") << " " << function.name << "(" << native_params(function) << ");\n";
  out << "\n}  // namespace " << names.native_ns() << "\n";

  out << "\n// What callers use: each wrapper goes through the C functions above.\n";
  out << "namespace " << names.cpp_namespace << "::bridge {\n\n";
  for (const auto& handle : module.handles) {
    const std::string& name = handle.name;
    const std::string c_name = names.c_record(name);
    out << "// An owned " << name << ": released (`_free`) when it goes.\n";
    out << "class " << name << " {\n public:\n";
    out << "  " << name << "() = default;\n";
    out << "  explicit " << name << "(" << c_name << " handle) : handle_(handle) {}\n";
    out << "  ~" << name << "() { _free(); }\n";
    out << "  " << name << "(" << name << "&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}\n";
    out << "  " << name << "& operator=(" << name << "&& other) noexcept {\n";
    out << "    if (this != &other) {\n      _free();\n      handle_ = std::exchange(other.handle_, nullptr);\n    }\n";
    out << "    return *this;\n  }\n";
    out << "  " << name << "(const " << name << "&) = delete;\n";
    out << "  " << name << "& operator=(const " << name << "&) = delete;\n\n";
    out << "  " << c_name << " get() const { return handle_; }\n";
    out << "  void _free() {\n    if (handle_) " << c_name << "_free(std::exchange(handle_, nullptr));\n  }\n\n";
    out << " private:\n  " << c_name << " handle_ = nullptr;\n};\n\n";
  }
  for (const auto& function : module.functions)
    out << wrapper_type(function.result) << " " << function.name << "(" << wrapper_params(function) << ");\n";
  out << "\n}  // namespace " << names.cpp_namespace << "::bridge\n\n#endif /* __cplusplus */\n";
}

std::string header_text(const Module& module, const Names& names, std::string_view declarations_name) {
  std::ostringstream out;
  out << "/* Generated by kiv-bridge-gen from " << declarations_name << "; do not edit. */\n";
  out << "#ifndef " << names.guard << "\n#define " << names.guard << "\n\n";
  out << "#include \"" << kCoreHeaderName << "\"\n";
  out << "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
  write_c_part(out, module, names);
  out << "\n#ifdef __cplusplus\n}\n#endif\n";
  write_cpp_part(out, module, names);
  out << "\n#endif /* " << names.guard << " */\n";
  return out.str();
}

constexpr std::string_view kGlueHelpers = R"(
namespace {

[[maybe_unused]] KivBridgeString bridge_to_c(const std::string& value) {
  return kiv_bridge_string_new(value.data(), value.size());
}

[[maybe_unused]] KivBridgeOptionalString bridge_to_c(const std::optional<std::string>& value) {
  return value ? kiv_bridge_optional_string_some(value->data(), value->size()) : kiv_bridge_optional_string_none();
}

[[maybe_unused]] KivBridgeVecI32 bridge_to_c(const std::vector<std::int32_t>& value) {
  return kiv_bridge_vec_i32_from(value.data(), value.size());
}

[[maybe_unused]] KivBridgeVecI64 bridge_to_c(const std::vector<std::int64_t>& value) {
  return kiv_bridge_vec_i64_from(value.data(), value.size());
}

[[maybe_unused]] KivBridgeVecF64 bridge_to_c(const std::vector<double>& value) {
  return kiv_bridge_vec_f64_from(value.data(), value.size());
}

[[maybe_unused]] KivBridgeVecU8 bridge_to_c(const std::vector<std::uint8_t>& value) {
  return kiv_bridge_vec_u8_from(value.data(), value.size());
}

[[maybe_unused]] KivBridgeVecBool bridge_to_c(const std::vector<bool>& value) {
  KivBridgeVecBool out = kiv_bridge_vec_bool_new();
  for (bool item : value) kiv_bridge_vec_bool_push(&out, item);
  return out;
}

[[maybe_unused]] KivBridgeVecString bridge_to_c(const std::vector<std::string>& value) {
  KivBridgeVecString out = kiv_bridge_vec_string_new();
  for (const auto& item : value) kiv_bridge_vec_string_push(&out, bridge_to_c(item));
  return out;
}

// Each bridge_take copies a C value out and releases it.
[[maybe_unused]] std::string bridge_take(KivBridgeString& value) {
  std::string out = value.len == 0 ? std::string() : std::string(value.ptr, value.len);
  kiv_bridge_string_free(&value);
  return out;
}

[[maybe_unused]] std::optional<std::string> bridge_take(KivBridgeOptionalString& value) {
  std::optional<std::string> out;
  if (value.present) out = bridge_take(value.value);
  kiv_bridge_optional_string_free(&value);
  return out;
}

template <typename Item, typename Vec>
std::vector<Item> bridge_take_items(Vec& value) {
  std::vector<Item> out;
  if (value.len != 0) out.assign(value.ptr, value.ptr + value.len);
  return out;
}

[[maybe_unused]] std::vector<std::int32_t> bridge_take(KivBridgeVecI32& value) {
  auto out = bridge_take_items<std::int32_t>(value);
  kiv_bridge_vec_i32_free(&value);
  return out;
}

[[maybe_unused]] std::vector<std::int64_t> bridge_take(KivBridgeVecI64& value) {
  auto out = bridge_take_items<std::int64_t>(value);
  kiv_bridge_vec_i64_free(&value);
  return out;
}

[[maybe_unused]] std::vector<double> bridge_take(KivBridgeVecF64& value) {
  auto out = bridge_take_items<double>(value);
  kiv_bridge_vec_f64_free(&value);
  return out;
}

[[maybe_unused]] std::vector<std::uint8_t> bridge_take(KivBridgeVecU8& value) {
  auto out = bridge_take_items<std::uint8_t>(value);
  kiv_bridge_vec_u8_free(&value);
  return out;
}

[[maybe_unused]] std::vector<bool> bridge_take(KivBridgeVecBool& value) {
  auto out = bridge_take_items<bool>(value);
  kiv_bridge_vec_bool_free(&value);
  return out;
}

[[maybe_unused]] std::vector<std::string> bridge_take(KivBridgeVecString& value) {
  std::vector<std::string> out;
  out.reserve(value.len);
  for (std::size_t i = 0; i < value.len; ++i) out.push_back(bridge_take(value.ptr[i]));
  kiv_bridge_vec_string_free(&value);
  return out;
}
)";

std::string glue_text(const Module& module, const Names& names, std::string_view declarations_name) {
  std::ostringstream out;
  const std::string scope = names.native_ns() + "::";
  out << "// Generated by kiv-bridge-gen from " << declarations_name << "; do not edit.\n";
  out << "#include \"" << names.component << "/" << names.component << ".h\"\n";
  out << kGlueHelpers;

  for (const auto& record : module.records) {
    std::string c_name = names.c_record(record.name);
    std::string cpp_name = scope + record.name;
    out << "\n[[maybe_unused]] " << c_name << " bridge_to_c(const " << cpp_name << "& value) {\n";
    out << "  " << c_name << " out{};\n";
    if (record.fields.empty()) out << "  (void)value;\n";
    for (const auto& field : record.fields)
      out << "  out." << field.name << " = " << to_c(field.type, "value." + field.name) << ";\n";
    out << "  return out;\n}\n";
    out << "\n[[maybe_unused]] " << cpp_name << " bridge_take(" << c_name << "& value) {\n";
    out << "  " << cpp_name << " out;\n";
    if (record.fields.empty()) out << "  (void)value;\n";
    for (const auto& field : record.fields)
      out << "  out." << field.name << " = " << take(field.type, "value." + field.name, scope) << ";\n";
    out << "  return out;\n}\n";
  }
  out << "\n}  // namespace\n";

  out << "\nextern \"C\" {\n";
  for (const auto& handle : module.handles) {
    std::string c_name = names.c_record(handle.name);
    out << "\nvoid " << c_name << "_free(" << c_name << " handle) {\n";
    out << "  " << scope << "release(reinterpret_cast<" << scope << handle.name << "Object*>(handle));\n}\n";
  }
  for (const auto& record : module.records) {
    std::string c_name = names.c_record(record.name);
    out << "\nvoid " << c_name << "_free(" << c_name << "* record) {\n";
    bool any = false;
    for (const auto& field : record.fields) {
      std::string call = free_call(field.type, "record->" + field.name);
      if (call.empty()) continue;
      out << "  " << call << "\n";
      any = true;
    }
    if (!any) out << "  (void)record;\n";
    out << "}\n";
  }
  for (const auto& function : module.functions) {
    out << "\n"
        << c_type(function.result, names) << " " << names.c_function(function.name) << "(" << c_params(function, names)
        << ") {\n";
    std::string args;
    for (const auto& param : function.params) {
      if (!args.empty()) args += ", ";
      args += param.type.kind == TypeKind::Handle
                  ? "reinterpret_cast<" + scope + param.type.name + "Object*>(" + param.name + ")"
                  : take(param.type, param.name, scope);
    }
    out << "  auto bridge_result = " << scope << function.name << "(" << args << ");\n";
    if (function.result.kind == TypeKind::Handle)
      out << "  return reinterpret_cast<" << c_type(function.result, names) << ">(bridge_result);\n}\n";
    else
      out << "  return " << to_c(function.result, "bridge_result") << ";\n}\n";
  }
  out << "\n}  // extern \"C\"\n";

  out << "\nnamespace " << names.cpp_namespace << "::bridge {\n";
  for (const auto& function : module.functions) {
    out << "\n" << wrapper_type(function.result) << " " << function.name << "(" << wrapper_params(function) << ") {\n";
    std::string args;
    for (const auto& param : function.params) {
      if (!args.empty()) args += ", ";
      args += param.type.kind == TypeKind::Handle ? param.name + ".get()" : to_c(param.type, param.name);
    }
    out << "  auto bridge_result = " << names.c_function(function.name) << "(" << args << ");\n";
    if (function.result.kind == TypeKind::Handle)
      out << "  return " << function.result.name << "(bridge_result);\n}\n";
    else if (function.result.kind == TypeKind::Record || function.result.kind == TypeKind::Enum)
      out << "  return " << take(function.result, "bridge_result", "native::") << ";\n}\n";
    else
      out << "  return bridge_result;\n}\n";
  }
  out << "\n}  // namespace " << names.cpp_namespace << "::bridge\n";
  return out.str();
}

}  // namespace

kiv::base::Result<GeneratedBridge, std::string> generate_bridge(const Module& module, std::string_view component,
                                                                std::string_view declarations_name) {
  if (!valid_component(component))
    return kiv::base::err("invalid bridge component name '" + std::string(component) +
                          "' (expected kiv_ followed by lower-case letters, digits and underscores)");
  Names names;
  names.component = std::string(component);
  names.cpp_namespace = "kiv::" + names.component.substr(4);
  names.upper = upper_snake(names.component);
  names.guard = names.upper + "_H";
  return GeneratedBridge{header_text(module, names, declarations_name), glue_text(module, names, declarations_name)};
}

}  // namespace kiv::bridge_gen
