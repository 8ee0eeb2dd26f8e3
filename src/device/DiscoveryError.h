#pragma once

#include <stdexcept>
#include <string>

namespace quillmar {

// The device search could not list the system's devices at all. what() is the text the
// operator sees; Detail() is the platform's own account of the failure.
class DiscoveryError : public std::runtime_error {
public:
    DiscoveryError(const std::string& text, std::string detail)
        : std::runtime_error(text), detail_(std::move(detail)) {}

    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

}  // namespace quillmar
