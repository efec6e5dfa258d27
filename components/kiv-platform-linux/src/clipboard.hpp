#pragma once
// The CLIPBOARD selection: reading every target the owner offers, and
// owning it from a thread with its own connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kiv/platform/pasteboard.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// One item whose representations are the owner's targets (TARGETS,
// TIMESTAMP, MULTIPLE and other meta targets left out). No owner: no items.
Result<PasteboardContents> read_clipboard(XConnection& x, std::chrono::milliseconds timeout);

// Serves one item on CLIPBOARD until another client takes the selection or
// this object goes away (large data in pieces, by the incremental
// protocol). It lives in this process: keeping contents after the process
// exits is the job of a separate holder process.
class ClipboardOwner {
 public:
  // Contents lent for a moment: once `lifeline` (the write end of a pipe
  // whose reader is the process that lent them) has no reader left while
  // the contents are still held, `restore` is served instead (an empty item:
  // the clipboard is given up).
  struct Guard {
    int lifeline = -1;
    PasteboardItem restore;
  };
  // `on_data_request` runs on the serving thread after each answered
  // request for data (not for the list of targets or the time stamp).
  static Result<std::unique_ptr<ClipboardOwner>> start(const std::optional<std::string>& display_name,
                                                       PasteboardItem item, std::chrono::milliseconds timeout,
                                                       std::function<void()> on_data_request = {},
                                                       std::optional<Guard> guard = std::nullopt);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // True while it still owns the selection.
  bool owning() const;
  // Blocks until another client takes the selection or the server goes away.
  void wait_released();
  // Waits until another client has asked for the data, at most until
  // `deadline`; true once it has.
  bool wait_requested(std::chrono::steady_clock::time_point deadline);

 private:
  ClipboardOwner() = default;
  void serve();
  // The process that lent the contents has ended: put back or give up.
  void lifeline_lost();
  // Takes the selection with a fresh time stamp.
  Status take_selection(std::chrono::milliseconds timeout);

  std::unique_ptr<XConnection> x_;
  PasteboardItem item_;
  unsigned long window_ = 0;
  unsigned long acquired_ = 0;  // the server time at which the selection was taken
  int wake_[2] = {-1, -1};
  std::atomic<bool> owning_{false};
  std::function<void()> on_data_request_;
  std::optional<Guard> guard_;
  std::mutex request_mutex_;
  std::condition_variable request_seen_;
  bool requested_ = false;
  std::thread thread_;
};

// Gives the selection up if no one else took it since.
Status clear_clipboard(XConnection& x);

}  // namespace kiv::platform::linux_x11
