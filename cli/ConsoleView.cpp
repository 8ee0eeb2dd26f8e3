#include "ConsoleView.h"

#include <iostream>

namespace quillmar::cli {

void ConsoleView::ShowMessage(std::string_view text, std::string_view caption, MessageIcon) {
    lastMessage_ = std::string(text);
    lastCaption_ = std::string(caption);
    if (echo_) {
        std::cerr << (caption.empty() ? "" : std::string(caption) + ": ") << text << '\n';
    }
}

}  // namespace quillmar::cli
