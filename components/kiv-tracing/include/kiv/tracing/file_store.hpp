#pragma once
// The file trace store: root/records.jsonl and root/artifacts/<run>/<id>[.ext];
// artifacts being written wait in root/.writing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/unique_fd.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::tracing {

class FileTracingStore final : public TracingStore {
 public:
  // Creates the root, root/artifacts and root/.writing (folders 0700) and
  // opens records.jsonl for appending (created 0600, never through a symbolic
  // link). Removes temporary artifact files of writers that no longer exist
  // (listing root/.writing only, never the run folders);
  // when records.jsonl ends inside a line, the first line written starts
  // with a line feed. Error: "kiv.tracing.store.open_failed".
  static base::Result<std::shared_ptr<FileTracingStore>, StoreError> open(const std::filesystem::path& root);

  // Appends the record's line with one write of the whole line.
  base::Status<StoreError> write(const TraceRecord& record) override;
  // Streams the bytes into a private temporary file in root/.writing (its
  // name holds the writer's pid), checks length and digest, then makes the
  // run folder and renames the file into it.
  base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) override;
  // Lines are handed to the system as they are written; nothing is buffered.
  base::Status<StoreError> flush() override;

  const std::filesystem::path& root() const { return root_; }
  // Where this store keeps the artifact the metadata describes.
  std::filesystem::path artifact_path(const ArtifactMetadata& metadata) const;
  static std::filesystem::path artifact_path_for(const std::filesystem::path& root, std::string_view run_id,
                                                 std::string_view artifact_id,
                                                 const std::optional<std::string>& extension);

  // The text of one records.jsonl line, line feed included.
  static std::string record_line(const TraceRecord& record);

 private:
  FileTracingStore(std::filesystem::path root, base::UniqueFd artifacts_dir, base::UniqueFd writing_dir,
                   base::UniqueFd records)
      : root_(std::move(root)),
        artifacts_dir_(std::move(artifacts_dir)),
        writing_dir_(std::move(writing_dir)),
        records_(std::move(records)) {}

  std::filesystem::path root_;
  base::UniqueFd artifacts_dir_;
  base::UniqueFd writing_dir_;
  std::mutex records_mutex_;
  base::UniqueFd records_;
  std::string line_;  // reused line buffer, guarded by records_mutex_
  bool line_cut_short_ = false;  // the last line written is incomplete
};

}  // namespace kiv::tracing
