#include <sys/mman.h>

#include <gtest/gtest.h>

#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/json_form.hpp"

namespace kiv::tracing {
namespace {

const std::string kRun = "0190f3a4-7b2c-7def-8a12-3456789abcde";
const std::string kArtifact = "0190f3a4-7b2d-7000-9000-00000000000a";
const std::string kUri = "kiv://runs/" + kRun + "/artifacts/" + kArtifact;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(ArtifactUriTest, FromIdsRoundTrips) {
  auto run = RunId::generate();
  auto artifact = ArtifactId::generate();
  ArtifactUri uri = ArtifactUri::from_ids(run, artifact);
  EXPECT_EQ(uri.str(), "kiv://runs/" + run.to_string() + "/artifacts/" + artifact.to_string());
  auto parsed = ArtifactUri::from_str(uri.str());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->ids().first, run);
  EXPECT_EQ(parsed->ids().second, artifact);
  EXPECT_EQ(to_json_text(uri), "\"" + uri.str() + "\"");
}

TEST(ArtifactUriTest, RefusalsWithExactMessages) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const std::string_view kNotCanonical = "artifact URI is not canonical";
  const std::string_view kInvalid = "artifact URI is invalid";
  const Case cases[] = {
      {kUri + "/", kNotCanonical},
      {"kiv://runs/" + upper(kRun) + "/artifacts/" + kArtifact, "artifact URI run ID is invalid"},
      {"kiv://runs/" + kRun + "/artifacts/" + upper(kArtifact), "artifact URI artifact ID is invalid"},
      {"kiv://runs/not-a-uuid/artifacts/" + kArtifact, "artifact URI run ID is invalid"},
      {"kiv://runs/00000000-0000-0000-0000-000000000000/artifacts/" + kArtifact, "artifact URI run ID is invalid"},
      {"kiv://runs:8080/" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {"kiv://user@runs/" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {kUri + "?a=1", kNotCanonical},
      {kUri + "#top", kNotCanonical},
      {"http://runs/" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {"KIV://runs/" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {"kiv://hosts/" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {"kiv://runs/" + kRun + "/files/" + kArtifact, kNotCanonical},
      {"kiv://runs/" + kRun, kNotCanonical},
      {"kiv:///" + kRun + "/artifacts/" + kArtifact, kNotCanonical},
      {" " + kUri, kNotCanonical},
      {"no url", kInvalid},
      {"", kInvalid},
      {"kiv:runs", kInvalid},
      {"kiv://runs:port/" + kRun + "/artifacts/" + kArtifact, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ArtifactUri::from_str(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
  }
  EXPECT_TRUE(ArtifactUri::from_str(kUri).ok());
}

TEST(NewArtifactTest, FromBytesMeasuresAndDigestsTheBytes) {
  auto options = EmitBytesOptions(ArtifactPurpose("p"), ContentType("image/png")).with_file_extension("png");
  auto artifact = NewArtifact::from_bytes(options, std::string_view("abc"));
  ASSERT_TRUE(artifact.ok());
  EXPECT_EQ(artifact->byte_length(), 3u);
  EXPECT_EQ(artifact->sha256(), Sha256Digest::of("abc"));
  EXPECT_EQ(artifact->options().file_extension, "png");
  EXPECT_EQ(artifact->id().uuid().version(), 7);
  auto source = artifact->take_source();
  auto chunk = source->next_chunk(2);
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(chunk->size(), 2u);
  EXPECT_EQ(source->next_chunk(10)->size(), 1u);
  EXPECT_TRUE(source->next_chunk(10)->empty());
}

// Reserves address space without touching it, so no memory is used.
class UntouchedBytes {
 public:
  explicit UntouchedBytes(std::size_t size) : size_(size) {
    data_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~UntouchedBytes() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }
  bool ok() const { return data_ != MAP_FAILED; }

 private:
  void* data_;
  std::size_t size_;
};

TEST(NewArtifactTest, MoreThan512MiBIsRefusedBeforeReading) {
  UntouchedBytes bytes(536870913);
  ASSERT_TRUE(bytes.ok());
  auto refused = NewArtifact::from_bytes(EmitBytesOptions(ArtifactPurpose("p"), ContentType("c")), bytes.view());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "byte length exceeds the 512 MiB artifact limit");
}

TEST(NewArtifactTest, JsonArtifactsAreBoundedByTheLimit) {
  // A string of n characters is n + 2 bytes of JSON.
  auto text_of_json_size = [](std::size_t size) { return base::Json(std::string(size - 2, 'x')); };

  auto exact = NewArtifact::from_json(ArtifactPurpose("p"), {}, kJsonArtifactByteLimit,
                                      text_of_json_size(kJsonArtifactByteLimit));
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->byte_length(), kJsonArtifactByteLimit);
  EXPECT_EQ(exact->options().content_type.str(), "application/json");
  EXPECT_EQ(exact->options().file_extension, "json");

  auto over = NewArtifact::from_json(ArtifactPurpose("p"), {}, kJsonArtifactByteLimit,
                                     text_of_json_size(kJsonArtifactByteLimit + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, JsonArtifactError::Kind::TooLarge);
  EXPECT_EQ(over.error().to_string(), "JSON artifact exceeds the 4194304-byte limit");
}

TEST(NewArtifactTest, JsonArtifactTextIsCompact) {
  base::Json value = base::Json::object();
  value["b"] = 1.0;
  value["a"] = {1, -2, "x\n"};
  value["c"] = nullptr;
  Attributes attributes{{"k", std::string("v")}};
  auto artifact = NewArtifact::from_json(ArtifactPurpose("kiv.scan.frame"), attributes, 100, value);
  ASSERT_TRUE(artifact.ok());
  auto source = artifact->take_source();
  auto chunk = source->next_chunk(1000);
  std::string text(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  EXPECT_EQ(text, R"({"b":1.0,"a":[1,-2,"x\n"],"c":null})");
  EXPECT_EQ(artifact->options().attributes, attributes);

  auto tight = NewArtifact::from_json(ArtifactPurpose("p"), {}, text.size() - 1, value);
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error().to_string(), "JSON artifact exceeds the " + std::to_string(text.size() - 1) + "-byte limit");
}

TEST(NewArtifactTest, JsonArtifactTextMatchesTheBaseWriter) {
  auto value = base::Json::parse(R"({"z":[1.5,-0.0,1e300,1e-7,123456789012345678],"é":"\u0001\t\"\\/",)"
                                 R"("n":{"deep":[[],{}],"t":true,"f":false,"u":18446744073709551615}})");
  value["big"] = 1e16;
  auto artifact = NewArtifact::from_json(ArtifactPurpose("p"), {}, kJsonArtifactByteLimit, value);
  ASSERT_TRUE(artifact.ok());
  auto source = artifact->take_source();
  auto chunk = source->next_chunk(1 << 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->data()), chunk->size()), base::to_json_compact(value));
}

struct Unserializable {};
void to_json(base::Json&, const Unserializable&) { throw std::runtime_error("no JSON form"); }

TEST(NewArtifactTest, SerializationFailuresAndErrorTexts) {
  auto failed = NewArtifact::from_json(ArtifactPurpose("p"), {}, 100, Unserializable{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "failed to serialize JSON artifact: no JSON form");
  EXPECT_EQ((JsonArtifactError{JsonArtifactError::Kind::Metadata, "m"}.to_string()), "invalid JSON artifact metadata: m");
}

TEST(BoundedBufferTest, AcceptsUpToCapacityAndRemembersARefusal) {
  BoundedBuffer buffer(4);
  EXPECT_TRUE(buffer.write("ab"));
  EXPECT_TRUE(buffer.write("cd"));
  EXPECT_FALSE(buffer.refused());
  EXPECT_FALSE(buffer.write("e"));
  EXPECT_TRUE(buffer.refused());
  EXPECT_EQ(buffer.bytes(), "abcd");
}

ArtifactMetadata sample_metadata(std::optional<std::string> extension) {
  return ArtifactMetadata{*ArtifactUri::from_str(kUri), ArtifactPurpose("kiv.driver.window_capture"),
                          ContentType("image/png"), std::move(extension), 3, Sha256Digest::of("abc"),
                          Attributes{{"w", std::int64_t{2}}, {"h", std::int64_t{1}}}};
}

TEST(ArtifactMetadataTest, MembersInOrderAndExtensionOnlyWhenPresent) {
  const std::string digest = Sha256Digest::of("abc").to_string();
  EXPECT_EQ(to_json_text(sample_metadata("png")),
            R"({"uri":")" + kUri + R"(","purpose":"kiv.driver.window_capture","content_type":"image/png",)" +
                R"("file_extension":"png","byte_length":3,"sha256":")" + digest + R"(","attributes":{"h":1,"w":2}})");
  EXPECT_EQ(to_json_text(sample_metadata(std::nullopt)),
            R"({"uri":")" + kUri + R"(","purpose":"kiv.driver.window_capture","content_type":"image/png",)" +
                R"("byte_length":3,"sha256":")" + digest + R"(","attributes":{"h":1,"w":2}})");
}

TEST(ArtifactRequestTest, MetadataTakesTheUriFromTheIds) {
  auto run = *RunId::from_str(kRun);
  auto id = *ArtifactId::from_str(kArtifact);
  ArtifactRequest request{ArtifactPurpose("p"), ContentType("c"), std::nullopt, run, id, 3, Sha256Digest::of("abc"),
                          {}, nullptr};
  ArtifactMetadata metadata = request.metadata();
  EXPECT_EQ(metadata.uri.str(), kUri);
  EXPECT_EQ(metadata.byte_length, 3u);
}

}  // namespace
}  // namespace kiv::tracing
