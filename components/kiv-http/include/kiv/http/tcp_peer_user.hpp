#pragma once
// The user of the other end of a loopback TCP connection, from the
// kernel's socket table.

#include <sys/types.h>

#include <string>

#include "kiv/base/result.hpp"

namespace kiv::http {

// The owner of the socket whose local and remote addresses are the peer
// and local addresses of the connected socket `fd`: asked of the kernel
// through sock_diag netlink (an exact match of both addresses and ports),
// else found in /proc/net/tcp and /proc/net/tcp6 (not when sock_diag, having
// found sockets before, finds none: the tables are the same). Fails with
// the reason when neither answers, when the peer's socket is gone, or when
// the peer's socket is no longer open in a
// process (inode 0, an orphan): a closed socket shows user 0 whoever opened
// it. A socket still open is judged by its owner whatever its TCP state.
kiv::base::Result<uid_t, std::string> tcp_peer_user(int fd);

// The same from /proc/net/tcp and /proc/net/tcp6 alone (the fallback).
kiv::base::Result<uid_t, std::string> tcp_peer_user_from_proc(int fd);

}  // namespace kiv::http
