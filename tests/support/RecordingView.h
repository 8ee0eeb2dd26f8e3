#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/MemoryView.h"

namespace quillmar::testing {

// A window for tests: control states in memory, plus a record of the message boxes, icons and
// pumps, with hooks that run inside a box or a pump the way the window's event loop would.
class RecordingView : public MemoryView {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
    };

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
        messages.push_back(Message{std::string(text), std::string(caption), icon});
        if (onMessage) {
            onMessage(messages.back());
        }
    }
    void SetWindowIcon(WindowIcon icon) override { icons.push_back(icon); }
    void PumpEvents() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }

    std::vector<Message> messages;
    std::vector<WindowIcon> icons;
    int pumps = 0;
    std::function<void()> onPump;
    std::function<void(const Message&)> onMessage;
};

}  // namespace quillmar::testing
