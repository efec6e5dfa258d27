// Reading the declarations format: a good file and errors with their lines.

#include <gtest/gtest.h>

#include "kiv/bridge_gen/declarations.hpp"
#include "temp_dir.hpp"

namespace kiv::bridge_gen {
namespace {

TEST(ParseDeclarations, ReadsTheFixture) {
  auto text = testing::read_file(std::string(KIV_BRIDGE_GEN_FIXTURES) + "/echo.bridge");
  auto parsed = parse_declarations(text, "echo.bridge");
  ASSERT_TRUE(parsed) << parsed.error().render();
  const Module& module = *parsed;

  ASSERT_EQ(module.enums.size(), 1u);
  EXPECT_EQ(module.enums[0].name, "Colour");
  EXPECT_EQ(module.enums[0].cases, (std::vector<EnumCase>{{"Red", 0}, {"Green", 1}, {"Blue", 7}}));

  const RecordDecl* record = module.find_record("EchoRecord");
  ASSERT_NE(record, nullptr);
  std::vector<std::pair<std::string, TypeKind>> fields;
  for (const auto& field : record->fields) fields.emplace_back(field.name, field.type.kind);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, TypeKind>>{
                        {"count", TypeKind::I64},
                        {"small", TypeKind::I32},
                        {"big", TypeKind::U64},
                        {"ratio", TypeKind::F64},
                        {"flag", TypeKind::Bool},
                        {"colour", TypeKind::Enum},
                        {"text", TypeKind::String},
                        {"note", TypeKind::OptionalString},
                        {"numbers", TypeKind::VecI64},
                        {"shorts", TypeKind::VecI32},
                        {"doubles", TypeKind::VecF64},
                        {"flags", TypeKind::VecBool},
                        {"data", TypeKind::VecU8},
                        {"words", TypeKind::VecString},
                        {"error_message", TypeKind::OptionalString},
                    }));
  EXPECT_EQ(record->fields[5].type.name, "Colour");
  EXPECT_EQ(record->line, 5);

  ASSERT_EQ(module.handles.size(), 1u);
  EXPECT_EQ(module.handles[0].name, "Counter");
  ASSERT_EQ(module.functions.size(), 7u);
  EXPECT_EQ(module.functions[5].result, (Type{TypeKind::Handle, "Counter"}));
  EXPECT_EQ(module.functions[6].params[0].type, (Type{TypeKind::Handle, "Counter"}));
  const FunctionDecl& plain = module.functions[1];
  EXPECT_EQ(plain.name, "echo_plain");
  EXPECT_EQ(plain.params.size(), 10u);
  EXPECT_EQ(plain.params[9].name, "data");
  EXPECT_EQ(plain.params[9].line, 27);  // parameters may continue on the next line
  EXPECT_EQ(plain.result, (Type{TypeKind::Record, "EchoRecord"}));
  EXPECT_EQ(module.functions[3].result, (Type{TypeKind::Enum, "Colour"}));
  EXPECT_TRUE(module.functions[4].params.empty());
}

TEST(ParseDeclarations, TypesMayBeUsedBeforeTheyAreDeclared) {
  auto parsed = parse_declarations("fn f(r: R) -> R;\nrecord R { k: K; }\nenum K { A = 0 }\n", "x.bridge");
  ASSERT_TRUE(parsed) << parsed.error().render();
  EXPECT_EQ(parsed->records[0].fields[0].type.kind, TypeKind::Enum);
}

TEST(ParseDeclarations, EmptyFileIsAnEmptyModule) {
  auto parsed = parse_declarations("// nothing here\n", "x.bridge");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->functions.empty());
}

struct ErrorCase {
  const char* name;
  const char* text;
  int line;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, NameFileAndLine) {
  const ErrorCase& c = GetParam();
  auto parsed = parse_declarations(c.text, "dir/binding.bridge");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().file, "dir/binding.bridge");
  EXPECT_EQ(parsed.error().line, c.line);
  EXPECT_EQ(parsed.error().message, c.message);
  EXPECT_EQ(parsed.error().render(), "dir/binding.bridge:" + std::to_string(c.line) + ": " + std::string(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrors,
    ::testing::Values(
        ErrorCase{"unknown_keyword", "\n\nstruct A {}", 3,
                  "expected 'enum', 'record', 'handle' or 'fn', found 'struct'"},
        ErrorCase{"handle_in_record", "handle H;\nrecord A {\n  h: H;\n}\n", 3,
                  "records are flat: a field cannot hold the handle H"},
        ErrorCase{"handle_twice", "record H {}\nhandle H;\n", 2, "type H is declared twice"},
        ErrorCase{"handle_without_semicolon", "handle H\nfn f() -> H;", 2,
                  "expected ';' after the handle, found 'fn'"},
        ErrorCase{"missing_semicolon", "record A {\n  x: i64\n}\n", 3, "expected ';' after the field type, found '}'"},
        ErrorCase{"unknown_type", "record A {\n  x: i64;\n  y: Float;\n}\n", 3, "unknown type Float"},
        ErrorCase{"nested_record", "record B { x: i64; }\nrecord A {\n  b: B;\n}\n", 3,
                  "records are flat: a field cannot hold the record B"},
        ErrorCase{"optional_of_number", "record A { x: optional<i64>; }", 1,
                  "only optional<string> is supported, found optional<i64>"},
        ErrorCase{"vector_of_u64", "record A {\n x: vec<u64>; }", 2,
                  "unsupported vector element 'u64' (use i32, i64, f64, bool, u8 or string)"},
        ErrorCase{"unclosed_vector", "record A { x: vec<i64; }", 1, "expected '>' to close the type, found ';'"},
        ErrorCase{"duplicate_field", "record A {\n x: i64;\n x: i32;\n}", 3, "record A repeats the field x"},
        ErrorCase{"duplicate_type", "enum A { X = 0 }\nrecord A { }", 2, "type A is declared twice"},
        ErrorCase{"duplicate_function", "fn f() -> i64;\nfn f() -> i64;", 2, "function f is declared twice"},
        ErrorCase{"duplicate_tag", "enum E {\n X = 1, Y = 1 }", 1, "enum E repeats the tag 1"},
        ErrorCase{"empty_enum", "\nenum E { }", 2, "enum E has no cases"},
        ErrorCase{"tag_too_big", "enum E { X = 4294967296 }", 1, "tag 4294967296 does not fit in 32 bits"},
        ErrorCase{"missing_arrow", "fn f(x: i64);", 1, "expected '->' and the result type of f, found ';'"},
        ErrorCase{"string_result", "\nfn f() -> string;", 2,
                  "function f cannot return string; return a record or a number"},
        ErrorCase{"unknown_param_type", "fn f(\n  x: Nope) -> i64;", 2, "unknown type Nope"},
        ErrorCase{"reserved_name", "record A { default: i64; }", 1, "'default' is reserved and cannot be a field name"},
        ErrorCase{"reserved_prefix", "fn f(bridge_x: i64) -> i64;", 1,
                  "names starting with 'bridge_' are reserved: 'bridge_x'"},
        ErrorCase{"stray_character", "record A {\n x: i64; # note\n}", 2, "unexpected character '#'"},
        ErrorCase{"non_ascii", "record A { \xC3\xA9: i64; }", 1, "unexpected character byte 195"},
        ErrorCase{"truncated", "record A {\n x: i64;", 2, "expected a field name, found end of file"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace kiv::bridge_gen
