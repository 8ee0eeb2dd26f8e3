#include "record/UnitSpool.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/PathText.h"
#include "platform/RegularFileReader.h"
#include "platform/SettingsLocations.h"
#include "record/UnitId.h"

namespace quillmar {
namespace {

// What is read from the file at a time.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// How a mark starts; no unit line does (their keys come in order, "attempts" first).
constexpr std::string_view kMarkStart = "{\"sent\":";

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A mark, or what is left of one a power cut tore: neither holds a unit.
bool IsMark(std::string_view line) {
    return line.starts_with(kMarkStart);
}

// The mark's offset and line count, when `line` (at `at`) is a whole mark that points no
// further than itself.
bool ReadMark(std::string_view line, std::uint64_t at, std::uint64_t& offset,
              std::uint64_t& lines) {
    if (!IsMark(line)) {
        return false;
    }
    const nlohmann::json mark = nlohmann::json::parse(line, nullptr, false);
    if (!mark.is_object() || mark.size() != 2 || !mark.contains("sent") || !mark.contains("line") ||
        !mark["sent"].is_number_unsigned() || !mark["line"].is_number_unsigned()) {
        return false;
    }
    offset = mark["sent"].get<std::uint64_t>();
    lines = mark["line"].get<std::uint64_t>();
    return offset <= at && lines <= offset;
}

// Appends `text` to the side file `path`, on disk (and its name in its folder) before it
// returns.
std::optional<std::string> AppendToSideFile(const std::string& path, std::string_view text) {
    JournalFile file;
    std::optional<std::string> failed = file.Open(path, 0600);
    if (!failed) {
        failed = file.Append(text);
    }
    if (!failed) {
        failed = file.Sync();
    }
    if (failed) {
        return "cannot append to " + path + ": " + *failed;
    }
    return std::nullopt;
}

// The non-blank lines of a side file; 0 when there is none.
std::uint64_t CountLines(const std::string& path, bool headersOnly) {
    RegularFileReader file;
    if (!file.Open(path).empty()) {
        return 0;
    }
    std::uint64_t count = 0;
    std::string piece(kPiece, '\0');
    std::string line;
    bool header = true;  // in PATH.unreadable, header lines and kept lines take turns
    std::string reason;
    for (;;) {
        const std::ptrdiff_t read = file.Read(piece.data(), piece.size(), reason);
        if (read <= 0) {
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(read); ++i) {
            if (piece[i] != '\n') {
                if (line.size() < 8) {
                    line += piece[i];
                }
                continue;
            }
            if (headersOnly) {
                count += header && line.starts_with("# line ") ? 1 : 0;
                header = !header;
            } else if (!IsBlank(line)) {
                ++count;
            }
            line.clear();
        }
    }
    return count;
}

}  // namespace

// The line is the ordinary record line with one more key, so ParseRecordLine can read it back.
// Invalid UTF-8 is replaced instead of making dump throw, and line breaks within values are
// escaped, which keeps each unit on one line.
std::string SpoolLine(const SpooledUnit& unit) {
    nlohmann::json line = nlohmann::json::parse(RecordLine(unit.record));
    line["unitId"] = unit.id;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

UnitSpool::~UnitSpool() = default;

std::string UnitSpool::Failure(const std::string& reason) const {
    return "cannot append to " + path_ + ": " + reason;
}

std::string UnitSpool::ReadFailure(const std::string& reason) const {
    return "cannot read the spool " + path_ + ": " + reason;
}

std::optional<std::string> UnitSpool::Open(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(PathFromUtf8(path), error);
    path_ = error ? path : Utf8FromPath(resolved);
    const auto failure = [this](const std::string& reason) {
        return "cannot use the spool " + path_ + ": " + reason;
    };
    const std::filesystem::path folder = PathFromUtf8(path_).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            return failure("cannot make its folder " + Utf8FromPath(folder) + ": " + error.message());
        }
    }

    const std::string lockPath = path_ + ".lock";
    bool busy = false;
    if (auto failed = lock_.Take(lockPath, busy)) {
        return failure(busy ? "another station is using it (give each station a spool of its own)"
                            : *failed);
    }
    if (auto failed = file_.Open(path_)) {
        return Failure(*failed);
    }
    end_ = file_.SizeAtOpen();

    // A line torn by a power cut gets its line break, so that the next unit starts a line of
    // its own and the torn one is read as what it is.
    if (end_ > 0) {
        char last = '\n';
        if (auto failed = file_.ReadAt(end_ - 1, 1, &last)) {
            return Failure(*failed);
        }
        if (last != '\n') {
            if (auto failed = Write("\n", true)) {
                return failed;
            }
        }
    }
    if (auto failed = FindMark()) {
        return failed;
    }
    if (auto failed = CountWaiting()) {
        return failed;
    }
    marked_ = done_;
    readAt_ = done_;
    readLine_ = doneLine_;
    refused_ = CountLines(RefusedPath(), false);
    unreadable_ = CountLines(UnreadablePath(), true);
    return std::nullopt;
}

std::optional<std::string> UnitSpool::FindMark() {
    // From the end back, a piece at a time: `text` is the file from `start` up to the start of
    // the lines already looked at.
    std::uint64_t stop = end_;
    std::string later;  // the start of the text looked at before, up to its first line break
    while (stop > 0) {
        const std::uint64_t start = stop > kPiece ? stop - kPiece : 0;
        std::string text(static_cast<std::size_t>(stop - start), '\0');
        if (auto failed = file_.ReadAt(start, text.size(), text.data())) {
            return ReadFailure(*failed);
        }
        text += later;
        // Whole lines, last first; the first one is whole only at the file's start.
        std::size_t lineEnd = text.size();  // just past a line break, or the text's end
        for (;;) {
            const std::size_t lineStart =
                lineEnd < 2 ? std::string::npos : text.rfind('\n', lineEnd - 2);
            if (lineStart == std::string::npos && start > 0) {
                later = text.substr(0, lineEnd);
                break;
            }
            const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            const std::string_view line =
                std::string_view(text).substr(from, lineEnd > from ? lineEnd - from - 1 : 0);
            std::uint64_t offset = 0;
            std::uint64_t lines = 0;
            if (ReadMark(line, start + from, offset, lines)) {
                done_ = offset;
                doneLine_ = lines;
                return std::nullopt;
            }
            if (from == 0) {
                later.clear();
                break;
            }
            lineEnd = from;
        }
        stop = start;
    }
    done_ = 0;
    doneLine_ = 0;
    return std::nullopt;
}

std::optional<std::string> UnitSpool::EachLine(
    std::uint64_t from, std::uint64_t to,
    const std::function<void(std::string_view line, std::uint64_t offset)>& each) const {
    std::string text;
    std::uint64_t at = from;  // the file offset of text[0]
    std::uint64_t readTo = from;
    while (readTo < to) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - readTo));
        const std::size_t kept = text.size();
        text.resize(kept + size);
        if (auto failed = file_.ReadAt(readTo, size, text.data() + kept)) {
            return ReadFailure(*failed);
        }
        readTo += size;
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', start)) {
            each(std::string_view(text).substr(start, end - start), at + start);
            start = end + 1;
        }
        text.erase(0, start);
        at += start;
    }
    return std::nullopt;
}

std::optional<std::string> UnitSpool::CountWaiting() {
    waiting_ = 0;
    return EachLine(done_, end_, [this](std::string_view line, std::uint64_t) {
        if (!IsBlank(line) && !IsMark(line)) {
            ++waiting_;
        }
    });
}

std::optional<std::string> UnitSpool::Write(std::string_view text, bool sync) {
    if (auto failed = file_.Append(text)) {
        // What got in of a line would be the start of the next one: it goes.
        if (file_.Truncate(end_)) {
            return Failure(*failed + ", and the part written stays in it");
        }
        return Failure(*failed);
    }
    if (sync) {
        if (auto failed = file_.Sync()) {
            return Failure(*failed);
        }
    }
    end_ += text.size();
    return std::nullopt;
}

std::optional<std::string> UnitSpool::Add(const SpooledUnit& unit) {
    if (auto failed = Write(SpoolLine(unit) + "\n", true)) {
        return failed;
    }
    ++waiting_;
    return std::nullopt;
}

std::optional<std::string> UnitSpool::ReadNext(std::uint64_t upTo, std::size_t lines,
                                               std::size_t bytes,
                                               std::vector<SpoolEntry>& entries) {
    std::size_t used = 0;  // of buffer_, handed out or passed over
    std::size_t read = 0;
    std::size_t count = 0;
    std::optional<std::string> failed;
    while (count < std::max<std::size_t>(lines, 1) && (count == 0 || read < bytes)) {
        std::size_t end = buffer_.find('\n', used);
        if (end == std::string::npos) {
            const std::uint64_t buffered = readAt_ + (buffer_.size() - used);
            if (buffered >= upTo) {
                break;
            }
            buffer_.erase(0, used);
            used = 0;
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, upTo - buffered));
            const std::size_t kept = buffer_.size();
            buffer_.resize(kept + size);
            if (auto unread = file_.ReadAt(buffered, size, buffer_.data() + kept)) {
                buffer_.resize(kept);
                failed = ReadFailure(*unread);
                break;
            }
            continue;
        }
        const std::string_view line = std::string_view(buffer_).substr(used, end - used);
        readAt_ += end + 1 - used;
        read += end + 1 - used;
        ++readLine_;
        used = end + 1;
        if (IsBlank(line) || IsMark(line)) {
            continue;
        }
        SpoolEntry& entry = entries.emplace_back();
        entry.end = readAt_;
        entry.line = readLine_;
        entry.text = line;
        entry.unit = ParseSpoolLine(line, entry.problem);
        ++handedOut_;
        ++count;
    }
    buffer_.erase(0, used);
    return failed;
}

void UnitSpool::Done(const SpoolEntry& entry) {
    done_ = entry.end;
    doneLine_ = entry.line;
    ++doneCount_;
    if (waiting_ > 0) {
        --waiting_;
    }
}

void UnitSpool::PassOverMarks() {
    constexpr std::uint64_t kMostMarks = 64 * 1024;
    const std::uint64_t buffered = readAt_ + buffer_.size();
    if (readAt_ == end_ || end_ - readAt_ > kMostMarks || buffered > end_) {
        return;
    }
    std::string rest = buffer_;
    rest.resize(static_cast<std::size_t>(end_ - readAt_));
    if (file_.ReadAt(buffered, static_cast<std::size_t>(end_ - buffered),
                     rest.data() + buffer_.size())) {
        return;
    }
    std::uint64_t lines = 0;
    for (std::size_t start = 0; start < rest.size();) {
        const std::size_t end = rest.find('\n', start);
        const std::string_view line = std::string_view(rest).substr(start, end - start);
        if (end == std::string::npos || (!IsBlank(line) && !IsMark(line))) {
            return;
        }
        ++lines;
        start = end + 1;
    }
    readAt_ = end_;
    readLine_ += lines;
    buffer_.clear();
}

std::optional<std::string> UnitSpool::Mark() {
    PassOverMarks();
    if (doneCount_ == handedOut_ && readAt_ == end_) {
        if (end_ == 0) {
            return std::nullopt;
        }
        // Everything is in the database or aside: the file starts again empty. Should the cut
        // be lost to a crash, the last mark says as much.
        if (auto failed = file_.Truncate(0)) {
            return Failure("cannot empty it: " + *failed);
        }
        end_ = done_ = doneLine_ = marked_ = readAt_ = readLine_ = 0;
        handedOut_ = doneCount_ = waiting_ = 0;
        buffer_.clear();
        return std::nullopt;
    }
    if (done_ == marked_) {
        return std::nullopt;
    }
    if (auto failed = Write(
            "{\"sent\":" + std::to_string(done_) + ",\"line\":" + std::to_string(doneLine_) + "}\n",
            true)) {
        return failed;
    }
    marked_ = done_;
    return std::nullopt;
}

std::optional<std::string> UnitSpool::SetAside(const SpoolEntry& entry, const std::string& reason) {
    const std::string now = UtcTimestamp(std::chrono::system_clock::now());
    if (entry.unit) {
        nlohmann::json line = nlohmann::json::parse(entry.text, nullptr, false);
        if (!line.is_object()) {
            line = nlohmann::json::parse(SpoolLine(*entry.unit));
        }
        line["refused"] = reason;
        line["refusedAt"] = now;
        if (auto failed = AppendToSideFile(
                RefusedPath(),
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
            return failed;
        }
        ++refused_;
        return std::nullopt;
    }
    if (auto failed = AppendToSideFile(
            UnreadablePath(), "# line " + std::to_string(entry.line) + " of " + path_ + ", kept " +
                                  now + ": " + reason + "\n" + entry.text + "\n")) {
        return failed;
    }
    ++unreadable_;
    return std::nullopt;
}

std::string DefaultSpoolPath(const std::string& station) {
    const std::string state = StateFolder();
    if (state.empty()) {
        return {};
    }
    std::string name = station.empty() ? std::string("station") : station;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) {
            c = '_';
        }
    }
    if (name.starts_with('.')) {
        name.insert(name.begin(), '_');
    }
    return Utf8FromPath(PathFromUtf8(state) / "spool" / PathFromUtf8(name + ".jsonl"));
}

}  // namespace quillmar
