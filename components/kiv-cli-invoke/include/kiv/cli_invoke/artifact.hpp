#pragma once
// Artifact emission for invoke handlers: PNG images and prepared artifacts
// go through the current recording context; a preparation or storage
// failure becomes an event, and fails the command only where the stored
// image is the command's result (store_png).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/dispatch.hpp"

namespace kiv::cli_invoke::artifact {

// Pixels of an RGBA image, 8 bits per channel, rows top to bottom.
struct RgbaImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// The payload of "kiv.invoke.artifact_preparation_failed".
struct ArtifactPreparationFailed {
  static constexpr std::string_view kEventName = "kiv.invoke.artifact_preparation_failed";
  static constexpr std::uint32_t kSchemaVersion = 1;
  std::string purpose;
  std::string error;
};
void to_json(kiv::base::Json& out, const ArtifactPreparationFailed& payload);

// A prepared artifact, or the text of what prevented it.
using PreparedArtifact = kiv::base::Result<kiv::tracing::NewArtifact, std::string>;

// The PNG encoding of the image; error text from the encoder.
kiv::base::Result<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImageView& image);

// Encodes and submits through the current context (an empty emission when
// it records no artifacts). Errors: "failed to encode {} PNG artifact: {}",
// "invalid {} artifact bytes: {}".
kiv::base::Result<kiv::tracing::ArtifactEmission, std::string> prepare_png(std::string_view purpose,
                                                                          const RgbaImageView& image);

// Records the image when the current context records artifacts; no wait.
void emit_png(std::string_view purpose, const RgbaImageView& image);
// Records the image and waits for the store's receipt.
std::optional<kiv::tracing::ArtifactMetadata> emit_png_with_receipt(std::string_view purpose,
                                                                    const RgbaImageView& image);

// For commands whose result is the stored image: the same, but an image
// that cannot be encoded or stored is the error (the store's text), besides
// the event. Nothing without a recording scope.
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> store_png(std::string_view purpose,
                                                                                      const RgbaImageView& image);
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> store_encoded_png(
    std::string_view purpose, std::vector<std::uint8_t> png);

// Records the bytes and waits for the store's receipt. Nothing without a
// recording scope; bytes the store would refuse record the event "invalid
// {} artifact bytes: {}" and yield nothing; a store failure yields nothing
// and records no event.
std::optional<kiv::tracing::ArtifactMetadata> emit_bytes_with_receipt(std::string_view purpose,
                                                                      std::string_view content_type,
                                                                      std::string_view file_extension,
                                                                      std::vector<std::uint8_t> bytes);
std::optional<kiv::tracing::ArtifactMetadata> emit_bytes_with_receipt(std::string_view purpose,
                                                                      std::string_view content_type,
                                                                      std::string_view file_extension,
                                                                      std::string_view bytes);
// For commands whose result is a stored file: the `length` bytes of an open
// file, unchanged since `stamp`, whose digest `digest` takes (given the
// file's descriptor) once the store would take that many bytes; the store copies the file itself. A file the
// store refuses or cannot store is the error ("invalid {} artifact bytes:
// {}" or the store's text), besides the event. Nothing without a recording
// scope (and no digest taken).
using FileDigest = std::function<kiv::base::Result<std::array<std::uint8_t, 32>, std::string>(int fd)>;
kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> store_file(
    std::string_view purpose, std::string_view content_type, std::string_view file_extension,
    kiv::base::UniqueFd file, std::uint64_t length, kiv::base::FileStamp stamp, const FileDigest& digest);

void emit_prepared(std::string_view purpose, PreparedArtifact prepared);
std::optional<kiv::tracing::ArtifactMetadata> emit_prepared_with_receipt(std::string_view purpose,
                                                                         PreparedArtifact prepared);

void emit_preparation_failure(std::string_view purpose, std::string error);

}  // namespace kiv::cli_invoke::artifact
