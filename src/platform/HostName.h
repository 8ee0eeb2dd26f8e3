#pragma once

#include <string>

namespace quillmar {

// The machine's name on its network, as UTF-8; empty when the system does not say.
std::string HostName();

}  // namespace quillmar
