#include "kiv/bridge_gen/declarations.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <set>

namespace kiv::bridge_gen {

const RecordDecl* Module::find_record(std::string_view name) const {
  for (const auto& record : records)
    if (record.name == name) return &record;
  return nullptr;
}

const EnumDecl* Module::find_enum(std::string_view name) const {
  for (const auto& decl : enums)
    if (decl.name == name) return &decl;
  return nullptr;
}

const HandleDecl* Module::find_handle(std::string_view name) const {
  for (const auto& decl : handles)
    if (decl.name == name) return &decl;
  return nullptr;
}

std::string ParseError::render() const { return file + ":" + std::to_string(line) + ": " + message; }

namespace {

enum class TokenKind { Identifier, Number, Punct, Arrow, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  int line = 0;
};

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

struct Failure {
  int line;
  std::string message;
};

std::optional<Failure> tokenize(std::string_view text, std::vector<Token>& out) {
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (is_ident_start(c)) {
      std::size_t start = i;
      while (i < text.size() && is_ident_char(text[i])) ++i;
      out.push_back({TokenKind::Identifier, std::string(text.substr(start, i - start)), line});
    } else if (is_digit(c) || (c == '-' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      std::size_t start = i++;
      while (i < text.size() && is_digit(text[i])) ++i;
      out.push_back({TokenKind::Number, std::string(text.substr(start, i - start)), line});
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
      out.push_back({TokenKind::Arrow, "->", line});
      i += 2;
    } else if (std::string_view("{}()<>:;,=").find(c) != std::string_view::npos) {
      out.push_back({TokenKind::Punct, std::string(1, c), line});
      ++i;
    } else {
      std::string shown = (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                              ? "byte " + std::to_string(static_cast<unsigned char>(c))
                              : "'" + std::string(1, c) + "'";
      return Failure{line, "unexpected character " + shown};
    }
  }
  out.push_back({TokenKind::End, "", line});
  return std::nullopt;
}

std::string describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::End:
      return "end of file";
    case TokenKind::Identifier:
      return "'" + token.text + "'";
    case TokenKind::Number:
      return "number " + token.text;
    default:
      return "'" + token.text + "'";
  }
}

const std::map<std::string, TypeKind, std::less<>>& scalar_names() {
  static const std::map<std::string, TypeKind, std::less<>> names = {
      {"i32", TypeKind::I32},   {"i64", TypeKind::I64},       {"u64", TypeKind::U64},     {"f64", TypeKind::F64},
      {"bool", TypeKind::Bool}, {"string", TypeKind::String}, {"bytes", TypeKind::VecU8},
  };
  return names;
}

const std::map<std::string, TypeKind, std::less<>>& element_names() {
  static const std::map<std::string, TypeKind, std::less<>> names = {
      {"i32", TypeKind::VecI32},   {"i64", TypeKind::VecI64}, {"f64", TypeKind::VecF64},
      {"bool", TypeKind::VecBool}, {"u8", TypeKind::VecU8},   {"string", TypeKind::VecString},
  };
  return names;
}

const std::set<std::string, std::less<>>& reserved_words() {
  static const std::set<std::string, std::less<>> words = {
      "enum", "record", "fn", "handle", "optional", "vec", "i32", "i64", "u64", "f64", "bool", "string", "bytes", "u8",
      // C and C++ words that would break the generated code.
      "auto", "break", "case", "char", "class", "const", "continue", "default", "delete", "do", "double", "else",
      "extern", "float", "for", "goto", "if", "int", "long", "namespace", "new", "operator", "private", "public",
      "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this", "typedef",
      "union", "unsigned", "void", "volatile", "while", "true", "false"};
  return words;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<Failure> parse(Module& module) {
    while (peek().kind != TokenKind::End) {
      const Token& keyword = peek();
      std::optional<Failure> failure;
      if (is_word("enum")) {
        failure = parse_enum(module);
      } else if (is_word("record")) {
        failure = parse_record(module);
      } else if (is_word("fn")) {
        failure = parse_function(module);
      } else if (is_word("handle")) {
        failure = parse_handle(module);
      } else {
        return Failure{keyword.line, "expected 'enum', 'record', 'handle' or 'fn', found " + describe(keyword)};
      }
      if (failure) return failure;
    }
    return std::nullopt;
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  const Token& next() {
    const Token& token = tokens_[pos_];
    if (token.kind != TokenKind::End) ++pos_;
    return token;
  }
  bool is_word(std::string_view word) const { return peek().kind == TokenKind::Identifier && peek().text == word; }
  bool is_punct(char c) const { return peek().kind == TokenKind::Punct && peek().text[0] == c; }

  std::optional<Failure> expect_punct(char c, std::string_view context) {
    if (!is_punct(c))
      return Failure{peek().line,
                     "expected '" + std::string(1, c) + "' " + std::string(context) + ", found " + describe(peek())};
    next();
    return std::nullopt;
  }

  std::optional<Failure> expect_name(std::string& out, std::string_view what) {
    const Token& token = peek();
    if (token.kind != TokenKind::Identifier)
      return Failure{token.line, "expected " + std::string(what) + ", found " + describe(token)};
    if (reserved_words().contains(token.text))
      return Failure{token.line, "'" + token.text + "' is reserved and cannot be " + std::string(what)};
    if (token.text.starts_with("bridge_"))
      return Failure{token.line, "names starting with 'bridge_' are reserved: '" + token.text + "'"};
    out = next().text;
    return std::nullopt;
  }

  // A type as written; enum and record names are resolved after the whole file is read.
  std::optional<Failure> parse_type(Type& type) {
    const Token& token = peek();
    if (token.kind != TokenKind::Identifier) return Failure{token.line, "expected a type, found " + describe(token)};
    if (token.text == "optional" || token.text == "vec") {
      bool optional = token.text == "optional";
      next();
      if (auto f = expect_punct('<', optional ? "after 'optional'" : "after 'vec'")) return f;
      const Token& element = peek();
      if (optional) {
        if (!(element.kind == TokenKind::Identifier && element.text == "string"))
          return Failure{element.line, "only optional<string> is supported, found optional<" + element.text + ">"};
        type = {TypeKind::OptionalString, ""};
      } else {
        auto found = element_names().find(element.text);
        if (element.kind != TokenKind::Identifier || found == element_names().end())
          return Failure{element.line, "unsupported vector element " + describe(element) +
                                           " (use i32, i64, f64, bool, u8 or string)"};
        type = {found->second, ""};
      }
      next();
      return expect_punct('>', "to close the type");
    }
    auto found = scalar_names().find(token.text);
    if (found != scalar_names().end()) {
      type = {found->second, ""};
    } else {
      type = {TypeKind::Record, token.text};  // resolved later
    }
    next();
    return std::nullopt;
  }

  std::optional<Failure> parse_enum(Module& module) {
    EnumDecl decl;
    decl.line = next().line;
    if (auto f = expect_name(decl.name, "an enum name")) return f;
    if (auto f = expect_punct('{', "to open the enum")) return f;
    while (!is_punct('}')) {
      EnumCase item;
      if (auto f = expect_name(item.name, "an enum case")) return f;
      if (auto f = expect_punct('=', "after the enum case")) return f;
      const Token& number = peek();
      if (number.kind != TokenKind::Number)
        return Failure{number.line, "expected the tag number of '" + item.name + "', found " + describe(number)};
      auto [end, ec] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), item.tag);
      if (ec != std::errc() || end != number.text.data() + number.text.size())
        return Failure{number.line, "tag " + number.text + " does not fit in 32 bits"};
      next();
      decl.cases.push_back(item);
      if (is_punct(',')) {
        next();
      } else if (!is_punct('}')) {
        return Failure{peek().line, "expected ',' or '}' after an enum case, found " + describe(peek())};
      }
    }
    next();
    if (decl.cases.empty()) return Failure{decl.line, "enum " + decl.name + " has no cases"};
    module.enums.push_back(std::move(decl));
    return std::nullopt;
  }

  std::optional<Failure> parse_record(Module& module) {
    RecordDecl decl;
    decl.line = next().line;
    if (auto f = expect_name(decl.name, "a record name")) return f;
    if (auto f = expect_punct('{', "to open the record")) return f;
    while (!is_punct('}')) {
      Field field;
      field.line = peek().line;
      if (auto f = expect_name(field.name, "a field name")) return f;
      if (auto f = expect_punct(':', "after the field name")) return f;
      if (auto f = parse_type(field.type)) return f;
      if (auto f = expect_punct(';', "after the field type")) return f;
      decl.fields.push_back(std::move(field));
    }
    next();
    module.records.push_back(std::move(decl));
    return std::nullopt;
  }

  std::optional<Failure> parse_handle(Module& module) {
    HandleDecl decl;
    decl.line = next().line;
    if (auto f = expect_name(decl.name, "a handle name")) return f;
    if (auto f = expect_punct(';', "after the handle")) return f;
    module.handles.push_back(std::move(decl));
    return std::nullopt;
  }

  std::optional<Failure> parse_function(Module& module) {
    FunctionDecl decl;
    decl.line = next().line;
    if (auto f = expect_name(decl.name, "a function name")) return f;
    if (auto f = expect_punct('(', "after the function name")) return f;
    while (!is_punct(')')) {
      Field param;
      param.line = peek().line;
      if (auto f = expect_name(param.name, "a parameter name")) return f;
      if (auto f = expect_punct(':', "after the parameter name")) return f;
      if (auto f = parse_type(param.type)) return f;
      decl.params.push_back(std::move(param));
      if (is_punct(',')) {
        next();
      } else if (!is_punct(')')) {
        return Failure{peek().line, "expected ',' or ')' after a parameter, found " + describe(peek())};
      }
    }
    next();
    if (peek().kind != TokenKind::Arrow)
      return Failure{peek().line, "expected '->' and the result type of " + decl.name + ", found " + describe(peek())};
    next();
    if (auto f = parse_type(decl.result)) return f;
    if (auto f = expect_punct(';', "after the function")) return f;
    module.functions.push_back(std::move(decl));
    return std::nullopt;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

std::string_view kind_word(TypeKind kind) {
  switch (kind) {
    case TypeKind::String:
      return "string";
    case TypeKind::OptionalString:
      return "optional<string>";
    case TypeKind::VecI32:
    case TypeKind::VecI64:
    case TypeKind::VecF64:
    case TypeKind::VecBool:
    case TypeKind::VecU8:
    case TypeKind::VecString:
      return "a vector";
    default:
      return "this type";
  }
}

// Resolves names and checks the rules that need the whole file.
std::optional<Failure> check(Module& module) {
  std::map<std::string, int, std::less<>> type_lines;
  for (const auto& decl : module.enums) {
    if (!type_lines.emplace(decl.name, decl.line).second)
      return Failure{decl.line, "type " + decl.name + " is declared twice"};
    std::set<std::string, std::less<>> names;
    std::set<std::int32_t> tags;
    for (const auto& item : decl.cases) {
      if (!names.insert(item.name).second)
        return Failure{decl.line, "enum " + decl.name + " repeats the case " + item.name};
      if (!tags.insert(item.tag).second)
        return Failure{decl.line, "enum " + decl.name + " repeats the tag " + std::to_string(item.tag)};
    }
  }
  for (const auto& decl : module.records)
    if (!type_lines.emplace(decl.name, decl.line).second)
      return Failure{decl.line, "type " + decl.name + " is declared twice"};
  for (const auto& decl : module.handles)
    if (!type_lines.emplace(decl.name, decl.line).second)
      return Failure{decl.line, "type " + decl.name + " is declared twice"};

  auto resolve = [&](Type& type, int line, bool allow_record) -> std::optional<Failure> {
    if (type.kind != TypeKind::Record) return std::nullopt;
    if (module.find_enum(type.name)) {
      type.kind = TypeKind::Enum;
      return std::nullopt;
    }
    if (module.find_record(type.name)) {
      if (!allow_record) return Failure{line, "records are flat: a field cannot hold the record " + type.name};
      return std::nullopt;
    }
    if (module.find_handle(type.name)) {
      if (!allow_record) return Failure{line, "records are flat: a field cannot hold the handle " + type.name};
      type.kind = TypeKind::Handle;
      return std::nullopt;
    }
    return Failure{line, "unknown type " + type.name};
  };

  for (auto& decl : module.records) {
    std::set<std::string, std::less<>> names;
    for (auto& field : decl.fields) {
      if (!names.insert(field.name).second)
        return Failure{field.line, "record " + decl.name + " repeats the field " + field.name};
      if (auto f = resolve(field.type, field.line, false)) return f;
    }
  }
  std::set<std::string, std::less<>> function_names;
  for (auto& decl : module.functions) {
    if (!function_names.insert(decl.name).second)
      return Failure{decl.line, "function " + decl.name + " is declared twice"};
    std::set<std::string, std::less<>> names;
    for (auto& param : decl.params) {
      if (!names.insert(param.name).second)
        return Failure{param.line, "function " + decl.name + " repeats the parameter " + param.name};
      if (auto f = resolve(param.type, param.line, true)) return f;
    }
    if (auto f = resolve(decl.result, decl.line, true)) return f;
    switch (decl.result.kind) {
      case TypeKind::String:
      case TypeKind::OptionalString:
      case TypeKind::VecI32:
      case TypeKind::VecI64:
      case TypeKind::VecF64:
      case TypeKind::VecBool:
      case TypeKind::VecU8:
      case TypeKind::VecString:
        return Failure{decl.line, "function " + decl.name + " cannot return " +
                                      std::string(kind_word(decl.result.kind)) + "; return a record or a number"};
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

kiv::base::Result<Module, ParseError> parse_declarations(std::string_view text, std::string_view file) {
  auto fail = [&](const Failure& failure) {
    return kiv::base::err(ParseError{std::string(file), failure.line, failure.message});
  };
  std::vector<Token> tokens;
  if (auto failure = tokenize(text, tokens)) return fail(*failure);
  Module module;
  Parser parser(std::move(tokens));
  if (auto failure = parser.parse(module)) return fail(*failure);
  if (auto failure = check(module)) return fail(*failure);
  return module;
}

}  // namespace kiv::bridge_gen
