#include "kiv/tracing/artifact.hpp"

#include <algorithm>

#include "kiv/tracing/json_form.hpp"

namespace kiv::tracing {

void append_json(std::string& out, const ArtifactUri& uri) { append_json(out, uri.str()); }

void append_json(std::string& out, const ArtifactMetadata& metadata) {
  out += "{\"uri\":";
  append_json(out, metadata.uri);
  out += ",\"purpose\":";
  append_json(out, metadata.purpose);
  out += ",\"content_type\":";
  append_json(out, metadata.content_type);
  if (metadata.file_extension) {
    out += ",\"file_extension\":";
    append_json(out, *metadata.file_extension);
  }
  out += ",\"byte_length\":";
  out += std::to_string(metadata.byte_length);
  out += ",\"sha256\":";
  append_json(out, metadata.sha256);
  out += ",\"attributes\":";
  append_json(out, metadata.attributes);
  out.push_back('}');
}

EmitBytesOptions EmitBytesOptions::with_file_extension(std::string extension) const {
  EmitBytesOptions copy = *this;
  copy.file_extension = std::move(extension);
  return copy;
}

EmitBytesOptions EmitBytesOptions::with_attributes(Attributes replacement) const {
  EmitBytesOptions copy = *this;
  copy.attributes = std::move(replacement);
  return copy;
}

base::Result<std::span<const std::uint8_t>, std::string> MemoryByteSource::next_chunk(std::size_t max) {
  std::size_t count = std::min(max, bytes_.size() - position_);
  std::span<const std::uint8_t> chunk(bytes_.data() + position_, count);
  position_ += count;
  return chunk;
}

namespace {
constexpr ValidationError kTooLong{"byte length exceeds the 512 MiB artifact limit"};
}  // namespace

base::Result<NewArtifact, ValidationError> NewArtifact::from_bytes(EmitBytesOptions options,
                                                                   std::vector<std::uint8_t> bytes) {
  ArtifactId id = ArtifactId::generate();
  if (bytes.size() > kMaxArtifactBytes) return base::err(kTooLong);
  auto digest = Sha256Digest::of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ByteLength length = bytes.size();
  return NewArtifact(std::move(options), id, length, digest, std::make_unique<MemoryByteSource>(std::move(bytes), digest));
}

base::Result<NewArtifact, ValidationError> NewArtifact::from_bytes(EmitBytesOptions options, std::string_view bytes) {
  if (bytes.size() > kMaxArtifactBytes) return base::err(kTooLong);
  return from_bytes(std::move(options), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}


ArtifactMetadata ArtifactRequest::metadata() const {
  return ArtifactMetadata{ArtifactUri::from_ids(run_id, artifact_id), purpose, content_type, file_extension,
                          byte_length, sha256, attributes};
}

}  // namespace kiv::tracing
