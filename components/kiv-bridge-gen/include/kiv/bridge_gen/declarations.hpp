#pragma once
// The bridge declarations: enums, flat records and the functions that cross
// the C ABI, as read from a `.bridge` file.
//
// Format (one item per declaration, `//` comments to the end of a line):
//   enum Status { Granted = 0, Missing = 1 }
//   record ListRequest { limit: i64; app_filter: string; }
//   fn list_windows(request: ListRequest) -> ListResponse;
//   handle Controller;
// Types: i32, i64, u64, f64, bool, string, optional<string>, bytes (same as
// vec<u8>), vec<i32>, vec<i64>, vec<f64>, vec<bool>, vec<string>, and the
// names of enums; function parameters and results may also name records
// and handles. A handle is an owned pointer to a native object: a function
// that returns one hands it to the caller, which releases it; a parameter
// borrows it for the call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::bridge_gen {

enum class TypeKind {
  I32,
  I64,
  U64,
  F64,
  Bool,
  String,
  OptionalString,
  VecI32,
  VecI64,
  VecF64,
  VecBool,
  VecU8,
  VecString,
  Enum,
  Record,
  Handle,
};

struct Type {
  TypeKind kind = TypeKind::I64;
  std::string name;  // the enum, record or handle name; empty otherwise
  bool operator==(const Type&) const = default;
};

struct Field {
  std::string name;
  Type type;
  int line = 0;
  bool operator==(const Field&) const = default;
};

struct EnumCase {
  std::string name;
  std::int32_t tag = 0;
  bool operator==(const EnumCase&) const = default;
};

struct EnumDecl {
  std::string name;
  std::vector<EnumCase> cases;
  int line = 0;
  bool operator==(const EnumDecl&) const = default;
};

struct RecordDecl {
  std::string name;
  std::vector<Field> fields;
  int line = 0;
  bool operator==(const RecordDecl&) const = default;
};

struct HandleDecl {
  std::string name;
  int line = 0;
  bool operator==(const HandleDecl&) const = default;
};

struct FunctionDecl {
  std::string name;
  std::vector<Field> params;
  Type result;
  int line = 0;
  bool operator==(const FunctionDecl&) const = default;
};

struct Module {
  std::vector<EnumDecl> enums;
  std::vector<RecordDecl> records;
  std::vector<HandleDecl> handles;
  std::vector<FunctionDecl> functions;

  const RecordDecl* find_record(std::string_view name) const;
  const EnumDecl* find_enum(std::string_view name) const;
  const HandleDecl* find_handle(std::string_view name) const;
};

struct ParseError {
  std::string file;
  int line = 0;
  std::string message;
  // "{file}:{line}: {message}"
  std::string render() const;
};

// Reads and checks a declarations text; `file` names it in errors.
kiv::base::Result<Module, ParseError> parse_declarations(std::string_view text, std::string_view file);

}  // namespace kiv::bridge_gen
