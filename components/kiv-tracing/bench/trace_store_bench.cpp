// Writes events and artifacts through the public recording API, then the
// same bytes with plain sequential writes, and prints both rates.
//
// Usage: kiv_trace_store_bench <scratch folder> [events] [artifacts] [artifact MiB] [rounds]
// Each phase starts after sync(); the best of the rounds counts for each side,
// and the median of the per-round ratios is printed too (page-cache writes
// vary a lot with the machine's write-back).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/tracing/tracing.hpp"

namespace {

namespace fs = std::filesystem;
namespace tracing = kiv::tracing;
using Clock = std::chrono::steady_clock;

struct Step {
  std::string name;
  int index;
  static constexpr std::string_view kEventName = "kiv.bench.step";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(kiv::base::Json& json, const Step& step) {
  json = kiv::base::Json{{"name", step.name}, {"index", step.index}};
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool write_plain(const fs::path& path, std::string_view bytes) {
  kiv::base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd && kiv::base::write_all(fd.get(), bytes).ok() && fd.close().ok();
}

std::string read_whole(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::size_t done = 0;
  while (fd && done < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "error: %s\n", what);
  std::exit(1);
}

struct Recording {
  std::shared_ptr<tracing::FileTracingStore> store;
  tracing::Dispatch dispatch = tracing::Dispatch::disabled();

  explicit Recording(const fs::path& root) {
    auto opened = tracing::FileTracingStore::open(root);
    if (!opened) fail("cannot open the trace store");
    store = *opened;
    tracing::DispatchBuilder builder;
    builder.tracing_store(store);
    auto built = builder.build();
    if (!built) fail("cannot start the tracing worker");
    dispatch = *built;
  }
};

// Seconds to emit `count` events and flush them.
double time_events(const fs::path& root, int count) {
  Recording recording(root);
  tracing::Context context(recording.dispatch, tracing::RunId::generate());
  tracing::ContextGuard entered = context.enter();
  ::sync();
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) tracing::emit_event(Step{"kiv.input.click", i});
  if (!recording.dispatch.flush()) fail("event flush failed");
  return seconds_since(start);
}

// Seconds to emit every blob as an artifact and receive every receipt.
double time_artifacts(const fs::path& root, std::vector<std::vector<std::uint8_t>> blobs) {
  Recording recording(root);
  tracing::Context context(recording.dispatch, tracing::RunId::generate());
  tracing::ContextGuard entered = context.enter();
  auto options = tracing::EmitBytesOptions(tracing::ArtifactPurpose("kiv.bench.blob"), tracing::ContentType("image/png"))
                     .with_file_extension("png");
  ::sync();
  auto start = Clock::now();
  std::vector<tracing::ArtifactEmission> emissions;
  for (auto& blob : blobs) {
    auto emission = tracing::emit_bytes_artifact(options, std::move(blob));
    if (!emission) fail("artifact refused");
    emissions.push_back(std::move(emission).value());
  }
  for (auto& emission : emissions) {
    auto receipt = emission.wait();
    if (!receipt || !receipt->has_value()) fail("artifact not stored");
  }
  if (!recording.dispatch.flush()) fail("artifact flush failed");
  return seconds_since(start);
}

// Seconds to write each byte string to a file of its own.
double time_plain(const fs::path& folder, const std::vector<std::string>& contents) {
  fs::create_directories(folder);
  ::sync();
  auto start = Clock::now();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (!write_plain(folder / ("file-" + std::to_string(i)), contents[i])) fail("plain write failed");
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: kiv_trace_store_bench <scratch folder> [events] [artifacts] [artifact MiB] [rounds]");
  const fs::path scratch = argv[1];
  const int events = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int artifacts = argc > 3 ? std::atoi(argv[3]) : 50;
  const std::size_t artifact_bytes = (argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 8) << 20;
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;

  std::vector<std::vector<std::uint8_t>> blobs(artifacts, std::vector<std::uint8_t>(artifact_bytes));
  std::mt19937_64 random(7);
  for (auto& blob : blobs) {
    for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
      std::uint64_t word = random();
      std::memcpy(blob.data() + i, &word, 8);
    }
  }
  std::vector<std::string> blob_texts;
  for (const auto& blob : blobs) blob_texts.emplace_back(blob.begin(), blob.end());

  double best_events = 1e30, best_plain_records = 1e30, best_artifacts = 1e30, best_plain_artifacts = 1e30;
  std::uintmax_t records_bytes = 0;
  std::vector<double> round_ratios;
  for (int round = 0; round < rounds; ++round) {
    fs::path store_root = scratch / ("store-" + std::to_string(round));
    fs::path plain_root = scratch / ("plain-" + std::to_string(round));

    best_events = std::min(best_events, time_events(store_root, events));
    std::vector<std::string> records{read_whole(store_root / "records.jsonl")};
    records_bytes = records[0].size();
    best_plain_records = std::min(best_plain_records, time_plain(plain_root / "records", records));

    // Alternate which side writes first, so neither always meets the
    // other's write-back.
    double artifact_seconds = 0, plain_seconds = 0;
    if (round % 2 == 0) {
      artifact_seconds = time_artifacts(store_root, blobs);
      plain_seconds = time_plain(plain_root / "artifacts", blob_texts);
    } else {
      plain_seconds = time_plain(plain_root / "artifacts", blob_texts);
      artifact_seconds = time_artifacts(store_root, blobs);
    }
    std::printf("round %d: artifacts %.3f s, plain %.3f s, ratio %.2f\n", round + 1, artifact_seconds, plain_seconds,
                plain_seconds / artifact_seconds);
    round_ratios.push_back(plain_seconds / artifact_seconds);
    best_artifacts = std::min(best_artifacts, artifact_seconds);
    best_plain_artifacts = std::min(best_plain_artifacts, plain_seconds);
    std::error_code ignored;
    fs::remove_all(store_root, ignored);
    fs::remove_all(plain_root, ignored);
  }

  double mib = static_cast<double>(artifact_bytes) * artifacts / (1 << 20);
  double artifact_rate = mib / best_artifacts;
  double plain_rate = mib / best_plain_artifacts;
  std::printf("events: %d in %.3f s = %.0f events/s (%.1f MiB of record lines; plain write of the same bytes %.3f s)\n",
              events, best_events, events / best_events, static_cast<double>(records_bytes) / (1 << 20),
              best_plain_records);
  std::printf("artifacts: %d x %zu MiB in %.3f s = %.0f MiB/s; plain sequential write %.3f s = %.0f MiB/s\n",
              artifacts, artifact_bytes >> 20, best_artifacts, artifact_rate, best_plain_artifacts, plain_rate);
  std::sort(round_ratios.begin(), round_ratios.end());
  std::printf("median of the rounds' ratios: %.2f\n", round_ratios[round_ratios.size() / 2]);
  std::printf("ratio artifact throughput / plain write (best rounds): %.2f\n", artifact_rate / plain_rate);
  return 0;
}
