#pragma once

#include <ostream>
#include <string>

#include "app/MemoryView.h"

namespace quillmar::cli {

// The main window's logic run from a terminal: controls live in memory, message boxes are
// written to the run's stderr, `err` (and remembered, so the final one can be reported), nothing
// waits for an operator.
class ConsoleView : public MemoryView {
public:
    explicit ConsoleView(std::ostream& err) : err_(err) {}

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void SetWindowIcon(WindowIcon icon) override { icon_ = icon; }
    void PumpEvents() override {}

    const std::string& LastMessage() const { return lastMessage_; }
    const std::string& LastCaption() const { return lastCaption_; }
    WindowIcon Icon() const { return icon_; }
    // Whether message boxes are echoed to stderr as they come.
    void SetEcho(bool echo) { echo_ = echo; }

private:
    std::ostream& err_;
    std::string lastMessage_;
    std::string lastCaption_;
    WindowIcon icon_ = WindowIcon::Application;
    bool echo_ = true;
};

}  // namespace quillmar::cli
