/*
 * Reads the machine's host name, empty on failure.
 */
#include "platform/HostName.h"

#include <unistd.h>

#include <array>

namespace quillmar {

std::string HostName() {
    std::array<char, 256> name{};
    // The last byte stays zero, ending even a cut-off name.
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

}  // namespace quillmar
