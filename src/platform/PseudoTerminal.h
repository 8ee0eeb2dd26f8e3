#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillmar {

// The device side of a pseudo-terminal, for serving a simulated serial device to the machine's
// real serial code, which opens Path() like any serial port. Raw from the start: no byte is
// translated or echoed until that code sets the line its own way.
class PseudoTerminal {
public:
    // Throws std::system_error when no pseudo-terminal can be made, which is always the case
    // on a system without them (Windows).
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Path() const { return path_; }

    // What the far end wrote, waiting up to `timeoutMs` for it; empty when nothing came.
    std::vector<std::uint8_t> Receive(int timeoutMs);
    // Sends every byte unless `keepGoing` turns false first.
    void Send(std::span<const std::uint8_t> bytes, const std::atomic<bool>& keepGoing);
    // The baud rate the far end last set; 0 when unknown.
    std::uint32_t LineBaud() const;

private:
    void Close();

    int controller_ = -1;
    int terminalHold_ = -1;  // keeps the terminal (and its settings) between the far end's opens
    std::string path_;
};

}  // namespace quillmar
