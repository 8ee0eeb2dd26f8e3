#include "production/RecordReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillmar {

std::string ReadRecordLines(RegularFileReader& file, std::uint64_t upTo,
                            const std::function<void(const RecordLineView&)>& each) {
    constexpr std::size_t kReadBytes = 1024 * 1024;
    // Room for an unfinished line carried over from the last read, the next read, and the
    // padding after both.
    std::vector<char> buffer(kMaxRecordLineBytes + kReadBytes + kRecordLinePadding);
    const char* const bufferEnd = buffer.data() + buffer.size();
    std::size_t held = 0;   // the unfinished line at the buffer's start
    bool overlong = false;  // the unfinished line is longer than a record line: dropped
    RecordLineView view;
    view.number = 1;
    const auto hand = [&](const char* start, std::size_t length, bool tooLong, bool torn) {
        view.torn = torn;
        view.tooLong = tooLong || length > kMaxRecordLineBytes;
        view.text = view.tooLong ? std::string_view() : std::string_view(start, length);
        view.readable = view.tooLong ? 0 : static_cast<std::size_t>(bufferEnd - start);
        each(view);
        ++view.number;
    };
    std::uint64_t left = upTo;
    std::string reason;
    while (left > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBytes));
        const std::ptrdiff_t got = file.Read(buffer.data() + held, wanted, reason);
        if (got < 0) {
            return reason;
        }
        if (got == 0) {
            break;  // the file became shorter: what it holds now is all there is
        }
        left -= static_cast<std::uint64_t>(got);
        const char* start = buffer.data();
        const char* const end = buffer.data() + held + got;
        for (const char* scan = buffer.data() + held;;) {
            const auto* newline = static_cast<const char*>(
                std::memchr(scan, '\n', static_cast<std::size_t>(end - scan)));
            if (newline == nullptr) {
                break;
            }
            hand(start, static_cast<std::size_t>(newline - start), overlong, false);
            overlong = false;
            start = scan = newline + 1;
        }
        const auto rest = static_cast<std::size_t>(end - start);
        if (overlong || rest > kMaxRecordLineBytes) {
            overlong = true;
            held = 0;
        } else {
            std::memmove(buffer.data(), start, rest);
            held = rest;
        }
    }
    if (held > 0 || overlong) {
        hand(buffer.data(), held, overlong, true);
    }
    return {};
}

}  // namespace quillmar
