#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include "desktop_services_loader.hpp"
#include "desktop_services_proxies.hpp"
#include "x_connection.hpp"
#include "x_desktop.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

std::string running_program_folder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// --- finding and loading the module

TEST(DesktopServicesModule, IsLookedForBesideTheProgramFirstThenInTheBuildTree) {
  auto candidates = desktop_services_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  auto beside = std::filesystem::path(running_program_folder()) / ".." / "lib" / "kiv" / kDesktopServicesFile;
  EXPECT_EQ(candidates[0], beside.lexically_normal().string());
  EXPECT_EQ(candidates[1], KIV_DESKTOP_SERVICES_BUILD_PATH);
}

TEST(DesktopServicesModule, TheBuiltModuleGivesEveryFactoryOfThisVersion) {
  auto table = desktop_services();
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ((*table)->version, kDesktopServicesVersion);
  EXPECT_NE((*table)->make_accessibility, nullptr);
  EXPECT_NE((*table)->make_approval, nullptr);
  EXPECT_NE((*table)->make_click_watch, nullptr);
  // Loaded once: the same table again.
  auto again = desktop_services();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *table);
}

TEST(TextRecognitionModule, IsFoundLikeTheDesktopServicesAndGivesItsFactory) {
  auto candidates = text_recognition_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  auto beside = std::filesystem::path(running_program_folder()) / ".." / "lib" / "kiv" / kTextRecognitionFile;
  EXPECT_EQ(candidates[0], beside.lexically_normal().string());
  EXPECT_EQ(candidates[1], KIV_TEXT_RECOGNITION_BUILD_PATH);
  auto table = text_recognition_module();
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ((*table)->version, kTextRecognitionVersion);
  EXPECT_NE((*table)->make_text_recognition, nullptr);
  EXPECT_EQ(*text_recognition_module(), *table);
  auto missing = load_text_recognition({"/nonexistent/lib/kiv/" + std::string(kTextRecognitionFile)});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message.starts_with("cannot load the text recognition module (/nonexistent/lib/kiv/"))
      << missing.error().message;
}

TEST(DesktopServicesModule, ALaterCandidateIsTakenWhenAnEarlierOneDoesNotLoad) {
  auto table = load_desktop_services({"/nonexistent/lib/kiv/" + std::string(kDesktopServicesFile),
                                      KIV_DESKTOP_SERVICES_BUILD_PATH});
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ(*table, *desktop_services());
}

struct UnloadableCase {
  const char* name;
  std::string content;  // written to the candidate file; empty: no file at all
  std::string why;      // part of the loader's own reason
};

class UnloadableModules : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(UnloadableModules, FailUnavailableNamingThePathAndTheReason) {
  kiv::test::TempDirectory folder;
  std::string path = (folder.path() / kDesktopServicesFile).string();
  if (!GetParam().content.empty()) std::ofstream(path) << GetParam().content;
  auto table = load_desktop_services({path});
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().kind, ErrorKind::unavailable);
  EXPECT_NE(table.error().message.find("cannot load the desktop services module (" + path + ": "), std::string::npos)
      << table.error().message;
  EXPECT_NE(table.error().message.find(GetParam().why), std::string::npos) << table.error().message;
  EXPECT_NE(table.error().recovery_hint.find(kDesktopServicesFile), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Candidates, UnloadableModules,
                         ::testing::Values(UnloadableCase{"missing", "", "No such file or directory"},
                                           UnloadableCase{"not_a_library", std::string(4096, 'x'), "ELF"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DesktopServicesModule, ALibraryWithoutTheEntryIsRefused) {
  // The X library is loaded already and certainly has no such function.
  Dl_info xlib{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&XOpenDisplay), &xlib), 0);
  const std::string path = xlib.dli_fname;
  auto table = load_desktop_services({path});
  ASSERT_FALSE(table.ok());
  EXPECT_NE(table.error().message.find(path + ": "), std::string::npos) << table.error().message;
  EXPECT_NE(table.error().message.find(kDesktopServicesEntry), std::string::npos) << table.error().message;
}

TEST(DesktopServicesModule, ALibraryNamedWithoutItsPathIsNotLookedUp) {
  auto table = load_desktop_services({"libX11.so.6"});
  ASSERT_FALSE(table.ok());
  EXPECT_NE(table.error().message.find("libX11.so.6: not loaded: it is not an absolute path"), std::string::npos)
      << table.error().message;
}

TEST(DesktopServicesModule, EveryPathTriedIsNamedWhenNoneLoads) {
  auto table = load_desktop_services({"/nonexistent/one.so", "/nonexistent/two.so"});
  ASSERT_FALSE(table.ok());
  const auto& message = table.error().message;
  auto one = message.find("/nonexistent/one.so: ");
  auto two = message.find("; /nonexistent/two.so: ");
  EXPECT_NE(one, std::string::npos) << message;
  EXPECT_NE(two, std::string::npos) << message;
  EXPECT_LT(one, two);
}

TEST(DesktopServicesModule, ErrorsTheProgramTrapsAreStillItsOwnOnceTheModuleIsIn) {
  kiv::test::DesktopOptions bare;
  bare.window_manager = false;
  kiv::test::XDesktop desktop(bare);
  ASSERT_TRUE(desktop_services().ok());  // its X code has put its handler in front
  auto x = XConnection::open(desktop.display(), 5s);
  ASSERT_TRUE(x.ok()) << x.error().message;
  const ::Window no_such_window = 0x1fffffff;
  {
    ErrorTrap trap((*x)->display());
    XMapWindow((*x)->display(), no_such_window);
    EXPECT_FALSE(trap.sync());
    EXPECT_TRUE(trap.failed());
  }
  // Outside every trap an error is still ignored, not fatal.
  XMapWindow((*x)->display(), no_such_window);
  XSync((*x)->display(), False);
  EXPECT_TRUE((*x)->alive());
}

// --- the stand-ins

// What the fake module's factories were asked for.
struct FakeModule {
  std::atomic<int> sources_asked{0};
  std::atomic<int> made{0};
  std::optional<std::string> display_name;
  std::chrono::milliseconds timeout{0};
  // The first language of each preparation, and the thread it came on.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> prepared;
  std::thread::id prepared_on;
};
FakeModule g_fake;

class FakeAccessibility final : public Accessibility {
 public:
  explicit FakeAccessibility(AtspiDesktop desktop) : desktop_(std::move(desktop)) {}
  bool trusted() override { return true; }
  Result<std::vector<AxApplication>> applications() override {
    auto running = desktop_.running_applications();
    if (!running.ok()) return kiv::base::err(running.error());
    std::vector<AxApplication> out;
    for (const auto& app : *running) out.push_back(AxApplication{app.pid, {}, "fake"});
    return out;
  }
  Result<std::optional<AxApplication>> frontmost_application() override {
    return std::optional<AxApplication>(AxApplication{7, {}, "front"});
  }
  AxElement application_element(ProcessId pid) override { return AxElement{"owner", std::to_string(pid)}; }
  std::optional<AxElement> first_window(const AxElement& application) override {
    return AxElement{application.owner, application.object + "/window"};
  }
  std::vector<AxElement> children(const AxElement& element) override { return {element, element}; }
  AxAttributes attributes(const AxElement& element) override {
    AxAttributes out;
    out.title = element.object;
    return out;
  }
  Status set_focused(const AxElement&) override { return fail(ErrorKind::failed, "focus refused"); }
  Result<std::vector<std::string>> action_names(const AxElement&) override {
    return std::vector<std::string>{"AXPress"};
  }
  Status perform_action(const AxElement&, const std::string& action) override {
    return fail(ErrorKind::not_found, "no action " + action);
  }
  Result<std::vector<std::string>> attribute_names(const AxElement&) override {
    return std::vector<std::string>{"AXRole"};
  }
  Result<std::optional<std::int64_t>> child_count(const AxElement&, AxChildList list) override {
    return std::optional<std::int64_t>(static_cast<std::int64_t>(list));
  }

 private:
  AtspiDesktop desktop_;
};

class FakeApproval final : public Approval {
 public:
  ApprovalAnswer request(const std::string& reason, std::chrono::milliseconds) override {
    return ApprovalAnswer{ApprovalOutcome::declined, reason};
  }
};

class FakeClickWatch final : public ClickWatch {
 public:
  Result<std::optional<ObservedPress>> teach(const std::string&, std::chrono::milliseconds timeout) override {
    return std::optional<ObservedPress>(ObservedPress{{1, 2}, static_cast<int>(timeout.count()), {}});
  }
};

class FakeTextRecognition final : public TextRecognition {
 public:
  Result<std::vector<TextObservation>> recognize(const RgbaImage& image, const TextRecognitionOptions& options) override {
    return std::vector<TextObservation>{
        TextObservation{{TextCandidate{options.languages.at(0) + " " + std::to_string(image.width), 1}}, {}}};
  }
  void prepare(const TextRecognitionOptions& options) override {
    std::lock_guard lock(g_fake.mutex);
    g_fake.prepared.push_back(options.languages.at(0));
    g_fake.prepared_on = std::this_thread::get_id();
    g_fake.changed.notify_all();
  }
};

const DesktopServicesTable kFakeTable{
    kDesktopServicesVersion,
    [](AtspiDesktop desktop) -> std::unique_ptr<Accessibility> {
      ++g_fake.made;
      return std::make_unique<FakeAccessibility>(std::move(desktop));
    },
    [](std::optional<std::string> display_name, std::chrono::milliseconds timeout) -> std::unique_ptr<Approval> {
      ++g_fake.made;
      g_fake.display_name = display_name;
      g_fake.timeout = timeout;
      return std::make_unique<FakeApproval>();
    },
    [](std::optional<std::string> display_name, std::chrono::milliseconds timeout) -> std::unique_ptr<ClickWatch> {
      ++g_fake.made;
      g_fake.display_name = display_name;
      g_fake.timeout = timeout;
      return std::make_unique<FakeClickWatch>();
    },
};

const TextRecognitionTable kFakeRecognitionTable{
    kTextRecognitionVersion,
    []() -> std::unique_ptr<TextRecognition> {
      ++g_fake.made;
      return std::make_unique<FakeTextRecognition>();
    },
};

Result<const DesktopServicesTable*> fake_source() {
  ++g_fake.sources_asked;
  return &kFakeTable;
}

Result<const TextRecognitionTable*> fake_recognition_source() {
  ++g_fake.sources_asked;
  return &kFakeRecognitionTable;
}

Result<const DesktopServicesTable*> missing_source() {
  ++g_fake.sources_asked;
  return fail(ErrorKind::unavailable, "cannot load the desktop services module (here: gone)", "reinstall");
}

Result<const TextRecognitionTable*> missing_recognition_source() {
  ++g_fake.sources_asked;
  return fail(ErrorKind::unavailable, "cannot load the desktop services module (here: gone)", "reinstall");
}

// Loading the module runs out of memory once (under ulimit -v, while the
// screen is captured beside it), then loads.
Result<const TextRecognitionTable*> short_of_memory_once_source() {
  int asked = 0;
  {
    std::lock_guard lock(g_fake.mutex);
    asked = ++g_fake.sources_asked;
  }
  g_fake.changed.notify_all();
  if (asked == 1) throw std::bad_alloc();
  return &kFakeRecognitionTable;
}

class DesktopServiceProxies : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake.sources_asked = 0;
    g_fake.made = 0;
    g_fake.prepared.clear();
    g_fake.display_name.reset();
    g_fake.timeout = 0ms;
  }
  static AtspiDesktop desktop() {
    RunningApplication app;
    app.pid = 41;
    return AtspiDesktop{[app] { return Result<std::vector<RunningApplication>>(std::vector<RunningApplication>{app}); },
                        [] { return Result<std::optional<RunningApplication>>(std::nullopt); },
                        [] { return Result<Point>(Point{}); }};
  }
};

TEST_F(DesktopServiceProxies, MakeTheirServiceOnFirstUseOnlyAndForwardEveryCall) {
  auto accessibility = make_accessibility_proxy(fake_source, desktop());
  auto recognition = make_text_recognition_proxy(fake_recognition_source);
  EXPECT_EQ(g_fake.sources_asked, 0);
  EXPECT_EQ(g_fake.made, 0);

  EXPECT_TRUE(accessibility->trusted());
  auto apps = accessibility->applications();  // through the desktop it was given
  ASSERT_TRUE(apps.ok());
  EXPECT_EQ(*apps, (std::vector<AxApplication>{{41, {}, "fake"}}));
  EXPECT_EQ(accessibility->frontmost_application()->value().accessible_name, "front");
  AxElement app = accessibility->application_element(9);
  EXPECT_EQ(app, (AxElement{"owner", "9"}));
  EXPECT_EQ(accessibility->first_window(app), (AxElement{"owner", "9/window"}));
  EXPECT_EQ(accessibility->children(app).size(), 2u);
  EXPECT_EQ(accessibility->attributes(app).title, "9");
  EXPECT_EQ(accessibility->set_focused(app).error().message, "focus refused");
  EXPECT_EQ(*accessibility->action_names(app), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(accessibility->perform_action(app, "AXShowMenu").error().message, "no action AXShowMenu");
  EXPECT_EQ(*accessibility->attribute_names(app), std::vector<std::string>{"AXRole"});
  EXPECT_EQ(**accessibility->child_count(app, AxChildList::contents), 2);
  EXPECT_EQ(g_fake.made, 1);

  RgbaImage image;
  image.width = 12;
  auto lines = recognition->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines->at(0).candidates.at(0).text, "en-US 12");
  EXPECT_EQ(g_fake.made, 2);
  EXPECT_EQ(g_fake.sources_asked, 2);
}

TEST_F(DesktopServiceProxies, PassTheDisplayAndTimeOutToTheirFactories) {
  auto approval = make_approval_proxy(fake_source, ":42", 1500ms);
  EXPECT_EQ(approval->request("delete it", 1s), (ApprovalAnswer{ApprovalOutcome::declined, "delete it"}));
  EXPECT_EQ(g_fake.display_name, ":42");
  EXPECT_EQ(g_fake.timeout, 1500ms);

  auto click_watch = make_click_watch_proxy(fake_source, std::nullopt, 2500ms);
  auto press = click_watch->teach("click it", 3s);
  ASSERT_TRUE(press.ok());
  EXPECT_EQ((*press)->button, 3000);
  EXPECT_EQ(g_fake.display_name, std::nullopt);
  EXPECT_EQ(g_fake.timeout, 2500ms);
}

TEST_F(DesktopServiceProxies, ThreadsStartingTogetherShareOneService) {
  auto recognition = make_text_recognition_proxy(fake_recognition_source);
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (recognition->recognize(RgbaImage{}, {{"en-US"}, {}}).ok()) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(g_fake.made, 1);
  EXPECT_EQ(g_fake.sources_asked, 1);
}

// Waits for the fake service's `count`th preparation; false after `limit`.
bool prepared(std::size_t count, std::chrono::milliseconds limit = 60s) {
  std::unique_lock lock(g_fake.mutex);
  return g_fake.changed.wait_for(lock, limit, [count] { return g_fake.prepared.size() >= count; });
}

TEST_F(DesktopServiceProxies, PreparationMakesTheServiceOnAThreadOfItsOwnAndForwardsItThere) {
  auto recognition = make_text_recognition_proxy(fake_recognition_source);
  recognition->prepare({{"zh-Hans"}, {}});
  ASSERT_TRUE(prepared(1));
  EXPECT_NE(g_fake.prepared_on, std::this_thread::get_id());
  EXPECT_EQ(g_fake.made, 1);
  auto lines = recognition->recognize(RgbaImage{7, 1, std::vector<std::uint8_t>(28)}, {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines->at(0).candidates.at(0).text, "en-US 7");
  // A later preparation reaches the same service. One asked while the
  // first has yet to return is left out, so it is asked again until one
  // arrives.
  bool reached = false;
  for (int i = 0; i < 600 && !reached; ++i) {
    recognition->prepare({{"de-DE"}, {}});
    reached = prepared(2, 100ms);
  }
  ASSERT_TRUE(reached);
  {
    std::lock_guard lock(g_fake.mutex);
    EXPECT_EQ(g_fake.prepared.at(0), "zh-Hans");
    EXPECT_EQ(g_fake.prepared.at(1), "de-DE");
  }
  EXPECT_EQ(g_fake.made, 1);
  EXPECT_EQ(g_fake.sources_asked, 1);
}

TEST_F(DesktopServiceProxies, WithoutTheModuleEveryCallAnswersItsFailureWithWhy) {
  const std::string why = "cannot load the desktop services module (here: gone)";
  auto accessibility = make_accessibility_proxy(missing_source, desktop());
  EXPECT_FALSE(accessibility->trusted());
  EXPECT_EQ(accessibility->applications().error(), (Error{ErrorKind::unavailable, why, "reinstall"}));
  EXPECT_EQ(accessibility->frontmost_application().error().message, why);
  AxElement element{"owner", "object"};
  EXPECT_TRUE(accessibility->application_element(3).empty());
  EXPECT_EQ(accessibility->first_window(element), std::nullopt);
  EXPECT_TRUE(accessibility->children(element).empty());
  EXPECT_EQ(accessibility->attributes(element), AxAttributes{});
  EXPECT_EQ(accessibility->set_focused(element).error().message, why);
  EXPECT_EQ(accessibility->action_names(element).error().message, why);
  EXPECT_EQ(accessibility->perform_action(element, "AXPress").error().message, why);
  EXPECT_EQ(accessibility->attribute_names(element).error().message, why);
  EXPECT_EQ(accessibility->child_count(element, AxChildList::children).error().message, why);
  EXPECT_EQ(g_fake.sources_asked, 1);  // not tried again on every call

  EXPECT_EQ(make_approval_proxy(missing_source, std::nullopt, 1s)->request("why", 1s),
            (ApprovalAnswer{ApprovalOutcome::unavailable, why}));
  auto press = make_click_watch_proxy(missing_source, std::nullopt, 1s)->teach("click", 1s);
  ASSERT_FALSE(press.ok());
  EXPECT_EQ(press.error().kind, ErrorKind::unavailable);
  EXPECT_EQ(press.error().message, why);
  auto recognition = make_text_recognition_proxy(missing_recognition_source);
  recognition->prepare({{"en-US"}, {}});
  auto lines = recognition->recognize(RgbaImage{}, {{"en-US"}, {}});
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().message, why);
  EXPECT_EQ(g_fake.made, 0);
}

// The preparation's thread that runs out of memory loading the module ends
// without taking the process with it; the recognition loads it again.
TEST_F(DesktopServiceProxies, APreparationShortOfMemoryLeavesTheLoadToTheRecognition) {
  auto recognition = make_text_recognition_proxy(short_of_memory_once_source);
  recognition->prepare({{"en-US"}, {}});
  {
    std::unique_lock lock(g_fake.mutex);
    g_fake.changed.wait(lock, [] { return g_fake.sources_asked.load() >= 1; });
  }
  auto lines = recognition->recognize(RgbaImage{7, 1, std::vector<std::uint8_t>(28)}, {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front().candidates.front().text, "en-US 7");
  EXPECT_EQ(g_fake.sources_asked, 2);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
