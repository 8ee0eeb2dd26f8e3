#include "ConsoleView.h"

#include "TerminalText.h"

namespace quillmar::cli {

void ConsoleView::ShowMessage(std::string_view text, std::string_view caption, MessageIcon) {
    lastMessage_ = std::string(text);
    lastCaption_ = std::string(caption);
    if (echo_) {
        PrintLine(err_, (caption.empty() ? "" : std::string(caption) + ": ") + std::string(text),
                  LineBreaks::Keep);
    }
}

}  // namespace quillmar::cli
