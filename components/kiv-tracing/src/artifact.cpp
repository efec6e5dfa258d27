#include "kiv/tracing/artifact.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

base::Status<ValidationError> check_artifact_length(std::uint64_t length) {
  if (length > kMaxArtifactBytes) return base::err(kTooLong);
  return base::Ok{};
}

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

base::Result<NewArtifact, ValidationError> NewArtifact::from_file(EmitBytesOptions options, base::UniqueFd file,
                                                                  std::uint64_t length, Sha256Digest digest,
                                                                  base::FileStamp stamp) {
  if (length > kMaxArtifactBytes) return base::err(kTooLong);
  return NewArtifact(std::move(options), ArtifactId::generate(), length, digest,
                     std::make_unique<FileByteSource>(std::move(file), length, digest, stamp));
}

base::Status<std::string> FileByteSource::unchanged() const {
  auto now = base::file_stamp(file_.get());
  if (!now || *now != stamp_) return base::err(std::string("the file changed after it was read"));
  return base::Ok{};
}

base::Result<std::span<const std::uint8_t>, std::string> FileByteSource::next_chunk(std::size_t max) {
  if (buffer_.size() < max) buffer_.resize(max);
  ssize_t got;
  do {
    got = ::pread(file_.get(), buffer_.data(), max, static_cast<off_t>(position_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return base::err(base::os_error_text(errno));
  if (got == 0) {
    // Bytes read between two equal stamps are those the digest was taken of.
    if (auto same = unchanged(); !same) return base::err(std::move(same).error());
  }
  position_ += static_cast<std::uint64_t>(got);
  return std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got));
}

std::optional<base::Result<std::uint64_t, std::string>> FileByteSource::copy_into(int out, std::uint64_t max) {
  loff_t from = 0;
  std::uint64_t copied = 0;
  while (copied < max) {
    ssize_t got = ::copy_file_range(file_.get(), &from, out, nullptr, static_cast<std::size_t>(max - copied), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Not between these files: the caller reads the chunks instead.
      if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        return std::nullopt;
      }
      return base::err(base::os_error_text(errno));
    }
    if (got == 0) break;
    copied += static_cast<std::uint64_t>(got);
  }
  if (auto same = unchanged(); !same) return base::err(std::move(same).error());
  return copied;
}


ArtifactMetadata ArtifactRequest::metadata() const {
  return ArtifactMetadata{ArtifactUri::from_ids(run_id, artifact_id), purpose, content_type, file_extension,
                          byte_length, sha256, attributes};
}

}  // namespace kiv::tracing
