// JSON documents as artifacts, bounded while they are written.

#include "kiv/tracing/artifact.hpp"

namespace kiv::tracing {

std::string JsonArtifactError::to_string() const {
  switch (kind) {
    case Kind::Serialization: return "failed to serialize JSON artifact: " + detail;
    case Kind::TooLarge: return "JSON artifact exceeds the " + std::to_string(limit) + "-byte limit";
    case Kind::Metadata: return "invalid JSON artifact metadata: " + detail;
  }
  return detail;
}

std::ostream& operator<<(std::ostream& out, const JsonArtifactError& error) { return out << error.to_string(); }

bool BoundedBuffer::write(std::string_view bytes) {
  if (refused_ || bytes.size() > capacity_ - bytes_.size()) {
    refused_ = true;
    return false;
  }
  bytes_.append(bytes);
  return true;
}

namespace {

// Compact writer with the base writer's text rules, one piece at a time.
class BoundedWriter {
 public:
  explicit BoundedWriter(BoundedBuffer& out) : out_(out) {}

  std::optional<std::string> write(const base::Json& value) {
    if (!put_value(value)) {
      return error_.empty() ? std::string("JSON artifact is too large") : error_;
    }
    return std::nullopt;
  }

 private:
  bool put(std::string_view text) { return out_.write(text); }

  bool put_string(const std::string& text) {
    scratch_.clear();
    base::append_json_string(scratch_, text);
    return put(scratch_);
  }

  bool put_value(const base::Json& value) {
    using Type = base::Json::value_t;
    switch (value.type()) {
      case Type::null: return put("null");
      case Type::boolean: return put(value.get<bool>() ? "true" : "false");
      case Type::number_integer: return put(std::to_string(value.get<std::int64_t>()));
      case Type::number_unsigned: return put(std::to_string(value.get<std::uint64_t>()));
      case Type::number_float: return put(base::format_json_number(value.get<double>()));
      case Type::string: return put_string(value.get_ref<const std::string&>());
      case Type::array: {
        if (!put("[")) return false;
        bool first = true;
        for (const auto& element : value) {
          if (!first && !put(",")) return false;
          first = false;
          if (!put_value(element)) return false;
        }
        return put("]");
      }
      case Type::object: {
        if (!put("{")) return false;
        bool first = true;
        for (const auto& member : value.items()) {
          if (!first && !put(",")) return false;
          first = false;
          if (!put_string(member.key()) || !put(":") || !put_value(member.value())) return false;
        }
        return put("}");
      }
      case Type::binary:
      case Type::discarded:
        error_ = "value has no JSON form";
        return false;
    }
    return false;
  }

  BoundedBuffer& out_;
  std::string scratch_;
  std::string error_;
};

}  // namespace

std::optional<std::string> write_json_bounded(const base::Json& value, BoundedBuffer& out) {
  return BoundedWriter(out).write(value);
}

base::Result<NewArtifact, JsonArtifactError> NewArtifact::from_json(ArtifactPurpose purpose, Attributes attributes,
                                                                    std::uint64_t byte_limit, const base::Json& value) {
  BoundedBuffer buffer(byte_limit);
  if (auto failure = write_json_bounded(value, buffer)) {
    if (buffer.refused()) return base::err(JsonArtifactError{JsonArtifactError::Kind::TooLarge, *failure, byte_limit});
    return base::err(JsonArtifactError{JsonArtifactError::Kind::Serialization, *failure});
  }
  auto options = EmitBytesOptions(std::move(purpose), ContentType("application/json"))
                     .with_file_extension("json")
                     .with_attributes(std::move(attributes));
  std::string& text = buffer.bytes();
  auto artifact = from_bytes(std::move(options), std::vector<std::uint8_t>(text.begin(), text.end()));
  if (!artifact) {
    return base::err(JsonArtifactError{JsonArtifactError::Kind::Metadata, std::string(artifact.error().message)});
  }
  return std::move(artifact).value();
}

}  // namespace kiv::tracing
