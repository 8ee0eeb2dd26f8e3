/*
 * Reads a file in chunks up to a given byte count and passes its lines to a callback one at a
 * time. A line may span several chunks, so its pieces gather in one string until the line break
 * turns up.
 */
#include "production/RecordReader.h"

#include <algorithm>
#include <vector>

namespace quillmar {

std::string ReadRecordLines(RegularFileReader& file, std::uint64_t upTo,
                            const std::function<void(const RecordLineView&)>& each) {
    constexpr std::size_t kChunkBytes = 256 * 1024;
    std::vector<char> chunk(kChunkBytes);
    std::string line;  // the line read so far, up to the longest a record line may be
    bool overlong = false;
    RecordLineView view;
    view.number = 1;
    // The view points into `line`, which is cleared right after the call: a callback must copy any
    // text it wants to keep.
    const auto hand = [&](bool torn) {
        view.torn = torn;
        view.tooLong = overlong;
        view.text = overlong ? std::string_view() : std::string_view(line);
        each(view);
        ++view.number;
        line.clear();
        overlong = false;
    };
    std::uint64_t left = upTo;
    std::string reason;
    while (left > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes));
        const std::ptrdiff_t got = file.Read(chunk.data(), wanted, reason);
        // Lines handed over before the error stay handed over; the unfinished one is dropped.
        if (got < 0) {
            return reason;
        }
        if (got == 0) {
            break;  // the file became shorter: what it holds now is all there is
        }
        left -= static_cast<std::uint64_t>(got);
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            if (!overlong) {
                // A line of exactly 65536 bytes is kept, one of 65537 is not; its remaining bytes
                // are passed over up to the line break.
                if (line.size() + part.size() > kMaxRecordLineBytes) {
                    overlong = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(part);
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            hand(false);
            bytes.remove_prefix(end + 1);
        }
    }
    // "a\nb" gives "a" and then a torn "b"; "a\n" leaves nothing over.
    if (!line.empty() || overlong) {
        hand(true);
    }
    return {};
}

}  // namespace quillmar
