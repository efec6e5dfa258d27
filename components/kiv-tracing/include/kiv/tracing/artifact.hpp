#pragma once
// Artifacts: their URI, their metadata, and new artifacts ready to submit.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/base/file_stamp.hpp"
#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

// 512 MiB.
inline constexpr ByteLength kMaxArtifactBytes = 536870912;
// What every JSON artifact of this system may hold (4 MiB).
inline constexpr std::uint64_t kJsonArtifactByteLimit = 4194304;

// Whether an artifact of `length` bytes may be stored; error: "byte length
// exceeds the 512 MiB artifact limit".
base::Status<ValidationError> check_artifact_length(std::uint64_t length);

// "kiv://runs/<run id>/artifacts/<artifact id>".
class ArtifactUri {
 public:
  static ArtifactUri from_ids(const RunId& run, const ArtifactId& artifact);
  static base::Result<ArtifactUri, ValidationError> from_str(std::string_view text);

  std::pair<RunId, ArtifactId> ids() const { return {run_, artifact_}; }
  const std::string& str() const { return text_; }
  friend bool operator==(const ArtifactUri& a, const ArtifactUri& b) { return a.text_ == b.text_; }
  friend std::ostream& operator<<(std::ostream& out, const ArtifactUri& uri) { return out << uri.text_; }

 private:
  ArtifactUri(RunId run, ArtifactId artifact, std::string text)
      : run_(run), artifact_(artifact), text_(std::move(text)) {}
  RunId run_;
  ArtifactId artifact_;
  std::string text_;
};

struct ArtifactMetadata {
  ArtifactUri uri;
  ArtifactPurpose purpose;
  ContentType content_type;
  std::optional<std::string> file_extension;
  ByteLength byte_length = 0;
  Sha256Digest sha256;
  Attributes attributes;
  friend bool operator==(const ArtifactMetadata&, const ArtifactMetadata&) = default;
};

void append_json(std::string& out, const ArtifactUri& uri);
// Members uri, purpose, content_type, file_extension (left out when absent),
// byte_length, sha256, attributes.
void append_json(std::string& out, const ArtifactMetadata& metadata);

struct EmitBytesOptions {
  ArtifactPurpose purpose;
  ContentType content_type;
  std::optional<std::string> file_extension;  // without the dot
  Attributes attributes;

  EmitBytesOptions(ArtifactPurpose purpose_, ContentType content_type_)
      : purpose(std::move(purpose_)), content_type(std::move(content_type_)) {}
  EmitBytesOptions with_file_extension(std::string extension) const;
  EmitBytesOptions with_attributes(Attributes replacement) const;
};

// Where an artifact's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next bytes, at most `max` of them, valid until the next call; an
  // empty span at the end. Errors carry a short reason.
  virtual base::Result<std::span<const std::uint8_t>, std::string> next_chunk(std::size_t max) = 0;
  // The digest of all the bytes the source yields, when it was computed
  // from those very bytes; the store then does not hash them again.
  virtual std::optional<Sha256Digest> known_digest() const { return std::nullopt; }
  // Copies at most `max` bytes into the file `out` inside the kernel and
  // gives their count; none when this source cannot (the caller then reads
  // its chunks). The bytes are those `known_digest` was computed from.
  virtual std::optional<base::Result<std::uint64_t, std::string>> copy_into(int out, std::uint64_t max) {
    (void)out;
    (void)max;
    return std::nullopt;
  }
};

// A cursor over bytes held in memory.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // `digest` must be the digest of `bytes`.
  MemoryByteSource(std::vector<std::uint8_t> bytes, Sha256Digest digest)
      : bytes_(std::move(bytes)), digest_(digest) {}
  base::Result<std::span<const std::uint8_t>, std::string> next_chunk(std::size_t max) override;
  std::optional<Sha256Digest> known_digest() const override { return digest_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<Sha256Digest> digest_;
  std::size_t position_ = 0;
};

// The bytes of an open regular file, as they were when their digest was
// taken (`stamp`, from before the file was read): a source that finds the
// file changed since fails instead of yielding other bytes.
class FileByteSource final : public ByteSource {
 public:
  FileByteSource(base::UniqueFd file, std::uint64_t length, Sha256Digest digest, base::FileStamp stamp)
      : file_(std::move(file)), length_(length), digest_(digest), stamp_(stamp) {}
  base::Result<std::span<const std::uint8_t>, std::string> next_chunk(std::size_t max) override;
  std::optional<Sha256Digest> known_digest() const override { return digest_; }
  std::optional<base::Result<std::uint64_t, std::string>> copy_into(int out, std::uint64_t max) override;

 private:
  base::Status<std::string> unchanged() const;

  base::UniqueFd file_;
  std::uint64_t length_;
  Sha256Digest digest_;
  base::FileStamp stamp_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
};

struct JsonArtifactError {
  enum class Kind { Serialization, TooLarge, Metadata };
  Kind kind;
  std::string detail;        // serializer or validation message
  std::uint64_t limit = 0;   // for TooLarge

  std::string to_string() const;
};
std::ostream& operator<<(std::ostream& out, const JsonArtifactError& error);

// An artifact ready to submit: options, a fresh id, and bytes whose length
// and digest are known.
class NewArtifact {
 public:
  // Error: "byte length exceeds the 512 MiB artifact limit".
  static base::Result<NewArtifact, ValidationError> from_bytes(EmitBytesOptions options, std::vector<std::uint8_t> bytes);
  static base::Result<NewArtifact, ValidationError> from_bytes(EmitBytesOptions options, std::string_view bytes);
  // The `length` bytes of an open regular file whose digest the caller took
  // while it read them, after taking `stamp`; the store copies the file.
  static base::Result<NewArtifact, ValidationError> from_file(EmitBytesOptions options, base::UniqueFd file,
                                                              std::uint64_t length, Sha256Digest digest,
                                                              base::FileStamp stamp);

  // A JSON document as an artifact: content type "application/json",
  // extension "json". The value is bounded by `byte_limit` while written.
  static base::Result<NewArtifact, JsonArtifactError> from_json(ArtifactPurpose purpose, Attributes attributes,
                                                                std::uint64_t byte_limit, const base::Json& value);
  template <typename T>
  static base::Result<NewArtifact, JsonArtifactError> from_json(ArtifactPurpose purpose, Attributes attributes,
                                                                std::uint64_t byte_limit, const T& value) {
    base::Json json;
    try {
      json = base::Json(value);
    } catch (const std::exception& error) {
      return base::err(JsonArtifactError{JsonArtifactError::Kind::Serialization, error.what()});
    }
    return from_json(std::move(purpose), std::move(attributes), byte_limit, json);
  }

  const EmitBytesOptions& options() const { return options_; }
  const ArtifactId& id() const { return id_; }
  ByteLength byte_length() const { return byte_length_; }
  const Sha256Digest& sha256() const { return sha256_; }

  // Gives up the options and the byte source (for the tracing worker).
  EmitBytesOptions& mutable_options() { return options_; }
  std::unique_ptr<ByteSource> take_source() { return std::move(source_); }

 private:
  NewArtifact(EmitBytesOptions options, ArtifactId id, ByteLength length, Sha256Digest digest,
              std::unique_ptr<ByteSource> source)
      : options_(std::move(options)), id_(id), byte_length_(length), sha256_(digest), source_(std::move(source)) {}

  EmitBytesOptions options_;
  ArtifactId id_;
  ByteLength byte_length_;
  Sha256Digest sha256_;
  std::unique_ptr<ByteSource> source_;
};

// A byte buffer with a fixed capacity; remembers a refused write.
class BoundedBuffer {
 public:
  explicit BoundedBuffer(std::uint64_t capacity) : capacity_(capacity) {}
  // Refuses (and remembers) a write that would take the total past capacity.
  bool write(std::string_view bytes);
  bool refused() const { return refused_; }
  std::string& bytes() { return bytes_; }

 private:
  std::uint64_t capacity_;
  std::string bytes_;
  bool refused_ = false;
};

// Writes compact JSON into the buffer, stopping at the first refused write.
// Returns an error text when the value cannot be written ("JSON artifact is
// too large" when the buffer refused).
std::optional<std::string> write_json_bounded(const base::Json& value, BoundedBuffer& out);

// What the tracing worker hands to the store for one artifact.
struct ArtifactRequest {
  ArtifactPurpose purpose;
  ContentType content_type;
  std::optional<std::string> file_extension;
  RunId run_id;
  ArtifactId artifact_id;
  ByteLength byte_length = 0;
  Sha256Digest sha256;
  Attributes attributes;
  std::unique_ptr<ByteSource> source;

  ArtifactMetadata metadata() const;
};

}  // namespace kiv::tracing
