#pragma once

#include <string>
#include <vector>

namespace quillmar::cli {

// This machine's own addresses that another machine on its networks can open: those of the
// interfaces that are up, the loopback's left out, IPv4 first. With `ipv6`, also the IPv6
// ones other than link-local (which a browser's address bar does not take).
std::vector<std::string> MachineAddresses(bool ipv6);

}  // namespace quillmar::cli
