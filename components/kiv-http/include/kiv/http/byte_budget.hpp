#pragma once
// What peers make a process hold, in bytes. A budget may sit under a
// larger one (a connection's under its caller's, a caller's under the
// whole): taking from it takes from every budget above it too.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <iterator>
#include <unordered_map>

namespace kiv::http {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit, std::shared_ptr<ByteBudget> parent = nullptr)
      : limit_(limit), parent_(std::move(parent)) {}
  // Takes `n` bytes if they fit here and in every budget above.
  bool take(std::size_t n) {
    std::size_t used = used_.load();
    do {
      if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    if (parent_ && !parent_->take(n)) {
      used_.fetch_sub(n);
      return false;
    }
    return true;
  }
  // Takes `n` bytes even past the limits (what is already buffered).
  void charge(std::size_t n) {
    used_.fetch_add(n);
    if (parent_) parent_->charge(n);
  }
  void give(std::size_t n) {
    used_.fetch_sub(n);
    if (parent_) parent_->give(n);
  }
  std::size_t used() const { return used_.load(); }
  std::size_t limit() const { return limit_; }
  const std::shared_ptr<ByteBudget>& parent() const { return parent_; }

 private:
  std::size_t limit_;
  std::shared_ptr<ByteBudget> parent_;
  std::atomic<std::size_t> used_{0};
};

// Bytes held against one budget, given back when the hold goes. Without a
// budget nothing is counted and every take succeeds. Not thread-safe.
class BudgetHold {
 public:
  BudgetHold() = default;
  explicit BudgetHold(std::shared_ptr<ByteBudget> budget) : budget_(std::move(budget)) {}
  ~BudgetHold() { clear(); }
  BudgetHold(BudgetHold&& other) noexcept : budget_(std::move(other.budget_)), bytes_(other.bytes_) { other.bytes_ = 0; }
  BudgetHold& operator=(BudgetHold&& other) noexcept {
    if (this != &other) {
      clear();
      budget_ = std::move(other.budget_);
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;

  bool take(std::size_t n) {
    if (!budget_) return true;
    if (!budget_->take(n)) return false;
    bytes_ += n;
    return true;
  }
  void charge(std::size_t n) {
    if (!budget_) return;
    budget_->charge(n);
    bytes_ += n;
  }
  void give(std::size_t n) {
    if (n > bytes_) n = bytes_;
    bytes_ -= n;
    if (budget_ && n) budget_->give(n);
  }
  void clear() { give(bytes_); }
  // What is held moves to `budget` (past its limit if need be).
  void move_to(const std::shared_ptr<ByteBudget>& budget) {
    if (budget == budget_) return;
    std::size_t held = bytes_;
    clear();
    budget_ = budget;
    charge(held);
  }
  // `n` of the bytes held, as a hold of their own that gives them back
  // when its last copy goes.
  std::shared_ptr<void> split(std::size_t n) {
    if (n > bytes_) n = bytes_;
    if (!budget_ || n == 0) return nullptr;
    bytes_ -= n;
    return std::shared_ptr<void>(nullptr, [budget = budget_, n](void*) { budget->give(n); });
  }
  std::size_t bytes() const { return bytes_; }
  const std::shared_ptr<ByteBudget>& budget() const { return budget_; }

 private:
  std::shared_ptr<ByteBudget> budget_;
  std::size_t bytes_ = 0;
};

// The budgets of everything peers make a process hold: each byte counts
// against its connection, against its caller (or, while its connection has
// not authenticated, against the one pool of all such connections) and
// against the whole.
class PeerBudgets {
 public:
  struct Limits {
    std::size_t anonymous = std::size_t{16} << 20;            // every connection not authenticated, together
    std::size_t anonymous_connection = std::size_t{256} << 10;  // each of those
    std::size_t caller = std::size_t{96} << 20;               // each caller, all its connections
    std::size_t connection = std::size_t{64} << 20;           // each authenticated connection
  };

  explicit PeerBudgets(std::shared_ptr<ByteBudget> total, Limits limits)
      : total_(std::move(total)), limits_(limits), anonymous_(std::make_shared<ByteBudget>(limits.anonymous, total_)) {}
  explicit PeerBudgets(std::shared_ptr<ByteBudget> total) : PeerBudgets(std::move(total), Limits{}) {}

  const std::shared_ptr<ByteBudget>& total() const { return total_; }
  const std::shared_ptr<ByteBudget>& anonymous() const { return anonymous_; }
  const Limits& limits() const { return limits_; }

  // A new budget for a connection that has not authenticated.
  std::shared_ptr<ByteBudget> anonymous_connection() const {
    return std::make_shared<ByteBudget>(limits_.anonymous_connection, anonymous_);
  }
  // A new budget for a connection of `caller`, under that caller's one.
  std::shared_ptr<ByteBudget> caller_connection(std::string_view caller) {
    return std::make_shared<ByteBudget>(limits_.connection, caller_budget(caller));
  }
  // The caller's budget, shared by its connections while any holds it.
  std::shared_ptr<ByteBudget> caller_budget(std::string_view caller) {
    std::lock_guard lock(mutex_);
    auto& entry = callers_[std::string(caller)];
    auto budget = entry.lock();
    if (!budget) {
      budget = std::make_shared<ByteBudget>(limits_.caller, total_);
      entry = budget;
      if (callers_.size() > 2 * kept_) prune();
    }
    return budget;
  }

 private:
  void prune() {
    for (auto it = callers_.begin(); it != callers_.end();)
      it = it->second.expired() ? callers_.erase(it) : std::next(it);
    kept_ = callers_.size() < 16 ? 16 : callers_.size();
  }

  std::shared_ptr<ByteBudget> total_;
  Limits limits_;
  std::shared_ptr<ByteBudget> anonymous_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::weak_ptr<ByteBudget>> callers_;
  std::size_t kept_ = 16;
};

}  // namespace kiv::http
