// What peers make the host hold counts against their connection, their
// caller or the pool of those not authenticated, and the whole: a body past
// a budget fails its read, a body within it arrives whole, and every byte
// goes back once the stream and the route let it go.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <thread>
#include <vector>

#include "kiv/http/byte_budget.hpp"
#include "kiv/http/client.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/http/host.hpp"

namespace {

using namespace kiv::http;
using namespace std::chrono_literals;
using kiv::base::UniqueFd;

constexpr std::size_t KiB = 1024;

TEST(ByteBudget, ATakeFitsEveryBudgetAboveOrTakesNothing) {
  auto whole = std::make_shared<ByteBudget>(95);
  auto caller = std::make_shared<ByteBudget>(80, whole);
  auto connection = std::make_shared<ByteBudget>(60, caller);
  auto other = std::make_shared<ByteBudget>(60, whole);
  EXPECT_TRUE(connection->take(50));
  EXPECT_FALSE(connection->take(20));  // past its own
  EXPECT_TRUE(other->take(40));
  EXPECT_FALSE(connection->take(10));  // past the whole
  EXPECT_EQ(connection->used(), 50u);
  EXPECT_EQ(caller->used(), 50u);
  EXPECT_EQ(whole->used(), 90u);
  connection->give(50);
  other->give(40);
  EXPECT_EQ(whole->used(), 0u);
}

TEST(ByteBudget, AHoldGivesBackWhatItAndItsSplitsHeldOnceTheyGo) {
  auto whole = std::make_shared<ByteBudget>(1000);
  auto first = std::make_shared<ByteBudget>(500, whole);
  auto second = std::make_shared<ByteBudget>(500, whole);
  std::shared_ptr<void> split;
  {
    BudgetHold hold(first);
    ASSERT_TRUE(hold.take(300));
    split = hold.split(100);
    hold.move_to(second);  // what is left of it: 200
    EXPECT_EQ(first->used(), 100u);
    EXPECT_EQ(second->used(), 200u);
    EXPECT_EQ(whole->used(), 300u);
  }
  EXPECT_EQ(second->used(), 0u);
  EXPECT_EQ(whole->used(), 100u);
  split.reset();
  EXPECT_EQ(whole->used(), 0u);
}

TEST(PeerBudgets, ACallersConnectionsShareItsBudgetAndStrangersShareOnePool) {
  auto whole = std::make_shared<ByteBudget>(1 << 20);
  PeerBudgets budgets(whole, {.anonymous = 100, .anonymous_connection = 60, .caller = 200, .connection = 150});
  auto a = budgets.caller_connection("device-a");
  auto b = budgets.caller_connection("device-a");
  EXPECT_TRUE(a->take(150));
  EXPECT_FALSE(b->take(100));
  EXPECT_TRUE(budgets.caller_connection("device-b")->take(150));
  auto s1 = budgets.anonymous_connection();
  auto s2 = budgets.anonymous_connection();
  EXPECT_TRUE(s1->take(60));
  EXPECT_FALSE(s2->take(41));
  EXPECT_TRUE(s2->take(40));
}

// An HTTP/2 connection served on a listener whose route authenticates,
// with a client on the other end.
class BudgetedHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<Host>(io_);
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (client_) client_->close();
    host_->abort();
    work_.reset();
    thread_.join();
  }

  // The route's view of a POST's body: its size, or why its read failed.
  std::string post(std::size_t size, bool trust) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ListenerSettings settings;
    settings.route_authenticates = true;
    settings.peer_budgets = budgets_;
    auto outcome = std::make_shared<std::promise<std::string>>();
    host_->serve_connection(UniqueFd(pair[0]), settings, [trust, outcome](std::shared_ptr<Exchange> exchange) {
      if (trust) trust_connection(*exchange->extensions().get<ConnectionToken>(), "device-a");
      exchange->set_body_limit(kNoBodyLimit);
      read_all(exchange, std::make_shared<Kept>(), outcome);
    }, Peer{}, [](std::optional<std::string>) {});
    client_ = ClientSession::start(io_, UniqueFd(pair[1]), {}, [](std::string) {});
    auto stream = client_->open({"POST", "/x"});
    std::string body(size, 'b');
    stream->write(std::move(body), nullptr);
    stream->finish({});
    auto future = outcome->get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "no answer";
    return future.get();
  }

  // What the route read so far, kept until the body ends as a route that
  // reads bodies whole keeps them.
  struct Kept {
    std::size_t bytes = 0;
    std::vector<std::shared_ptr<void>> holds;
  };
  static void read_all(std::shared_ptr<Exchange> exchange, std::shared_ptr<Kept> kept,
                       std::shared_ptr<std::promise<std::string>> outcome) {
    exchange->read_body([exchange, kept, outcome](BodyEvent event) {
      if (event.kind == BodyEvent::Kind::data) {
        kept->bytes += event.data.size();
        kept->holds.push_back(std::move(event.hold));
        return read_all(exchange, kept, outcome);
      }
      outcome->set_value(event.kind == BodyEvent::Kind::end ? std::to_string(kept->bytes) : event.error);
      kept->holds.clear();
      exchange->respond(200, {}, true);
    });
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::unique_ptr<Host> host_;
  std::thread thread_;
  std::shared_ptr<ClientSession> client_;
  std::shared_ptr<ByteBudget> whole_ = std::make_shared<ByteBudget>(std::size_t{64} << 20);
  std::shared_ptr<PeerBudgets> budgets_ = std::make_shared<PeerBudgets>(
      whole_, PeerBudgets::Limits{.anonymous = 256 * KiB, .anonymous_connection = 64 * KiB, .caller = 2048 * KiB,
                                  .connection = 1024 * KiB});
};

TEST_F(BudgetedHostTest, ABodyPastTheBudgetOfItsConnectionFailsItsReadAndOneWithinArrivesWhole) {
  struct Row {
    const char* name;
    std::size_t size;
    bool trust;
    std::string outcome;
  };
  const Row rows[] = {
      {"a stranger within its connection's budget", 32 * KiB, false, std::to_string(32 * KiB)},
      {"a stranger past it", 200 * KiB, false, std::string(kOverBudget)},
      {"a caller within its connection's budget", 800 * KiB, true, std::to_string(800 * KiB)},
      {"a caller past it", 1200 * KiB, true, std::string(kOverBudget)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(post(row.size, row.trust), row.outcome);
    client_->close();
    client_.reset();
    // Every byte goes back once the stream and its connection are gone.
    for (int i = 0; i < 3000 && whole_->used() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(whole_->used(), 0u);
  }
}

}  // namespace
