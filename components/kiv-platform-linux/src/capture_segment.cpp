#include "capture_segment.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

namespace kiv::platform::linux_x11 {

CaptureSegment::~CaptureSegment() { unmap(); }

CaptureSegment::CaptureSegment(CaptureSegment&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      info_(std::exchange(other.info_, XShmSegmentInfo{})),
      size_(std::exchange(other.size_, 0)) {}

CaptureSegment& CaptureSegment::operator=(CaptureSegment&& other) noexcept {
  if (this != &other) {
    unmap();
    connection_ = std::exchange(other.connection_, nullptr);
    info_ = std::exchange(other.info_, XShmSegmentInfo{});
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// The server keeps its attachment until it is detached or the connection
// closes; only this process's mapping goes here.
void CaptureSegment::unmap() {
  if (size_ != 0) shmdt(info_.shmaddr);
  connection_ = nullptr;
  info_ = XShmSegmentInfo{};
  size_ = 0;
}

void CaptureSegment::release(XConnection& x) {
  if (size_ != 0 && connection_ == &x && x.alive()) {
    XShmDetach(x.display(), &info_);
    XSync(x.display(), False);
  }
  unmap();
}

XShmSegmentInfo* CaptureSegment::acquire(XConnection& x, std::size_t size) {
  if (size_ != 0 && connection_ == &x && size <= size_) return &info_;
  if (connection_ == &x) {
    release(x);
  } else {
    unmap();  // a connection that is gone, or another one
  }
  if (!x.extensions().shm() || size == 0) return nullptr;
  XShmSegmentInfo info{};
  info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (info.shmid < 0) return nullptr;
  void* address = shmat(info.shmid, nullptr, 0);
  shmctl(info.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = False;
  ErrorTrap trap(x.display());
  if (!XShmAttach(x.display(), &info) || !trap.sync()) {
    shmdt(address);
    return nullptr;
  }
  connection_ = &x;
  info_ = info;
  size_ = size;
  return &info_;
}

}  // namespace kiv::platform::linux_x11
