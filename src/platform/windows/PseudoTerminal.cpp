#include "platform/PseudoTerminal.h"

#include <system_error>

namespace quillmar {

// Windows has no pseudo-terminal that its serial code could open as a COM port; simulated
// serial devices live in memory there.
PseudoTerminal::PseudoTerminal() {
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "cannot make a pseudo-terminal: Windows has none");
}

PseudoTerminal::~PseudoTerminal() = default;

std::vector<std::uint8_t> PseudoTerminal::Receive(int) {
    return {};
}

void PseudoTerminal::Send(std::span<const std::uint8_t>, const std::atomic<bool>&) {}

std::uint32_t PseudoTerminal::LineBaud() const {
    return 0;
}

}  // namespace quillmar
