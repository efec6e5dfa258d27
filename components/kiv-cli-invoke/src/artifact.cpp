#include "kiv/cli_invoke/artifact.hpp"

#include "kiv/tracing/context.hpp"
#include "png_encoder.hpp"

namespace kiv::cli_invoke::artifact {

using kiv::tracing::ArtifactEmission;
using kiv::tracing::ArtifactMetadata;
using kiv::tracing::Context;

void to_json(kiv::base::Json& out, const ArtifactPreparationFailed& payload) {
  out = kiv::base::Json::object();
  out["purpose"] = payload.purpose;
  out["error"] = payload.error;
}

kiv::base::Result<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImageView& image) {
  const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return kiv::base::err("pixel buffer holds " + std::to_string(image.rgba.size()) + " bytes, expected " +
                          std::to_string(expected));
  }
  return encode_rgba_png(image.width, image.height, image.rgba);
}

namespace {

kiv::base::Result<ArtifactEmission, std::string> submit_png(std::string_view purpose, std::vector<std::uint8_t> png) {
  kiv::tracing::EmitBytesOptions options =
      kiv::tracing::EmitBytesOptions(kiv::tracing::ArtifactPurpose(purpose), "image/png").with_file_extension("png");
  auto emission = kiv::tracing::emit_bytes_artifact(std::move(options), std::move(png));
  if (!emission) {
    return kiv::base::err("invalid " + std::string(purpose) + " artifact bytes: " +
                          std::string(emission.error().message));
  }
  return std::move(*emission);
}

}  // namespace

kiv::base::Result<ArtifactEmission, std::string> prepare_png(std::string_view purpose, const RgbaImageView& image) {
  auto bytes = encode_png(image);
  if (!bytes) return kiv::base::err("failed to encode " + std::string(purpose) + " PNG artifact: " + bytes.error());
  return submit_png(purpose, std::move(*bytes));
}

namespace {

// The store's receipt; its failure is also recorded as an event.
kiv::base::Result<std::optional<ArtifactMetadata>, std::string> receipt_or_failure(std::string_view purpose,
                                                                                ArtifactEmission emission) {
  auto receipt = emission.wait();
  if (!receipt) {
    std::string failure = receipt.error().to_string();
    emit_preparation_failure(purpose, failure);
    return kiv::base::err(std::move(failure));
  }
  return std::move(*receipt);
}

std::optional<ArtifactMetadata> await_receipt(std::string_view purpose, ArtifactEmission emission) {
  auto receipt = receipt_or_failure(purpose, std::move(emission));
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

// Submits the encoded image and waits for the store; a failure at either
// step is recorded and returned.
kiv::base::Result<std::optional<ArtifactMetadata>, std::string> store_submitted(
    std::string_view purpose, kiv::base::Result<ArtifactEmission, std::string> emission) {
  if (!emission) {
    emit_preparation_failure(purpose, emission.error());
    return kiv::base::err(std::move(emission).error());
  }
  return receipt_or_failure(purpose, std::move(*emission));
}

kiv::tracing::EmitBytesOptions bytes_options(std::string_view purpose, std::string_view content_type,
                                            std::string_view file_extension) {
  return kiv::tracing::EmitBytesOptions(kiv::tracing::ArtifactPurpose(purpose),
                                        kiv::tracing::ContentType(content_type))
      .with_file_extension(std::string(file_extension));
}

// The receipt of submitted bytes; a store failure is not an event here.
std::optional<ArtifactMetadata> bytes_receipt(std::string_view purpose,
                                              kiv::base::Result<ArtifactEmission, kiv::tracing::ValidationError> emission) {
  if (!emission) {
    emit_preparation_failure(purpose, "invalid " + std::string(purpose) + " artifact bytes: " +
                                          std::string(emission.error().message));
    return std::nullopt;
  }
  auto receipt = emission->wait();
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

}  // namespace

std::optional<ArtifactMetadata> emit_bytes_with_receipt(std::string_view purpose, std::string_view content_type,
                                                        std::string_view file_extension,
                                                        std::vector<std::uint8_t> bytes) {
  if (!Context::current().records_artifacts()) return std::nullopt;
  return bytes_receipt(purpose, kiv::tracing::emit_bytes_artifact(bytes_options(purpose, content_type, file_extension),
                                                                  std::move(bytes)));
}

std::optional<ArtifactMetadata> emit_bytes_with_receipt(std::string_view purpose, std::string_view content_type,
                                                        std::string_view file_extension, std::string_view bytes) {
  if (!Context::current().records_artifacts()) return std::nullopt;
  return bytes_receipt(purpose,
                       kiv::tracing::emit_bytes_artifact(bytes_options(purpose, content_type, file_extension), bytes));
}

kiv::base::Result<std::optional<ArtifactMetadata>, std::string> store_file(
    std::string_view purpose, std::string_view content_type, std::string_view file_extension, kiv::base::UniqueFd file,
    std::uint64_t length, kiv::base::FileStamp stamp, const FileDigest& digest) {
  if (!Context::current().records_artifacts()) return std::optional<ArtifactMetadata>();
  auto invalid = [&](std::string_view why) {
    std::string failure = "invalid " + std::string(purpose) + " artifact bytes: " + std::string(why);
    emit_preparation_failure(purpose, failure);
    return kiv::base::err(std::move(failure));
  };
  // Before the digest: a file too large to store is not read at all.
  if (auto fits = kiv::tracing::check_artifact_length(length); !fits) return invalid(fits.error().message);
  auto sha256 = digest(file.get());
  if (!sha256) return invalid(sha256.error());
  auto artifact = kiv::tracing::NewArtifact::from_file(bytes_options(purpose, content_type, file_extension),
                                                       std::move(file), length, kiv::tracing::Sha256Digest(*sha256),
                                                       stamp);
  if (!artifact) return invalid(artifact.error().message);
  return receipt_or_failure(purpose, kiv::tracing::emit_artifact(std::move(artifact).value()));
}

void emit_png(std::string_view purpose, const RgbaImageView& image) {
  if (!Context::current().records_artifacts()) return;
  auto emission = prepare_png(purpose, image);
  if (!emission) emit_preparation_failure(purpose, std::move(emission.error()));
}

std::optional<ArtifactMetadata> emit_png_with_receipt(std::string_view purpose, const RgbaImageView& image) {
  if (!Context::current().records_artifacts()) return std::nullopt;
  auto emission = prepare_png(purpose, image);
  if (!emission) {
    emit_preparation_failure(purpose, std::move(emission.error()));
    return std::nullopt;
  }
  return await_receipt(purpose, std::move(*emission));
}

kiv::base::Result<std::optional<ArtifactMetadata>, std::string> store_png(std::string_view purpose,
                                                                       const RgbaImageView& image) {
  if (!Context::current().records_artifacts()) return std::optional<ArtifactMetadata>();
  return store_submitted(purpose, prepare_png(purpose, image));
}

kiv::base::Result<std::optional<ArtifactMetadata>, std::string> store_encoded_png(std::string_view purpose,
                                                                               std::vector<std::uint8_t> png) {
  if (!Context::current().records_artifacts()) return std::optional<ArtifactMetadata>();
  return store_submitted(purpose, submit_png(purpose, std::move(png)));
}

void emit_prepared(std::string_view purpose, PreparedArtifact prepared) {
  if (!Context::current().records_artifacts()) return;
  if (!prepared) {
    emit_preparation_failure(purpose, std::move(prepared.error()));
    return;
  }
  (void)kiv::tracing::emit_artifact(std::move(*prepared));
}

std::optional<ArtifactMetadata> emit_prepared_with_receipt(std::string_view purpose, PreparedArtifact prepared) {
  if (!Context::current().records_artifacts()) return std::nullopt;
  if (!prepared) {
    emit_preparation_failure(purpose, std::move(prepared.error()));
    return std::nullopt;
  }
  return await_receipt(purpose, kiv::tracing::emit_artifact(std::move(*prepared)));
}

void emit_preparation_failure(std::string_view purpose, std::string error) {
  kiv::tracing::emit_event(ArtifactPreparationFailed{std::string(purpose), std::move(error)});
}

}  // namespace kiv::cli_invoke::artifact
