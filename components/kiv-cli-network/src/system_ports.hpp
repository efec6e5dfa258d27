#pragma once
// The launch's ports on the real API server and control plane, all on one
// event loop that other threads run.

#include <memory>

#include "kiv/cli_network/launch.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::cli_network::serve {

// The signal watch it installs lasts as long as the ports.
std::unique_ptr<LaunchPorts> system_launch_ports(boost::asio::io_context& io);

}  // namespace kiv::cli_network::serve
