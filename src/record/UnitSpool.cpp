#include "record/UnitSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/linux/FileDescriptor.h"
#include "record/UnitId.h"

namespace quillmar {
namespace {

// What is read from the file at a time.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// How a mark starts; no unit line does (their keys come in order, "attempts" first).
constexpr std::string_view kMarkStart = "{\"sent\":";

std::string SystemText(int error) {
    return std::generic_category().message(error);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISCHR(mode)) {
        return "it is a character device";
    }
    if (S_ISBLK(mode)) {
        return "it is a block device";
    }
    if (S_ISFIFO(mode)) {
        return "it is a pipe (FIFO)";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket";
    }
    return "it is not a regular file";
}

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

// Reads exactly `size` bytes at `offset`; false with errno set when it cannot.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, char* into) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            if (read == 0) {
                errno = EIO;  // the file is shorter than it was: someone else cut it
            }
            return false;
        }
        got += static_cast<std::size_t>(read);
    }
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Appends `text` to the side file `path`, on disk (and its name in its folder) before it
// returns.
std::optional<std::string> AppendToSideFile(const std::string& path, std::string_view text) {
    const auto failure = [&path](const std::string& reason) {
        return "cannot append to " + path + ": " + reason;
    };
    struct stat status {};
    const bool existed = ::stat(path.c_str(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        return failure(KindOf(status.st_mode));
    }
    const FileDescriptor fd(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.Get() < 0) {
        return failure(SystemText(errno));
    }
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return failure(KindOf(status.st_mode));
    }
    if (!WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0) {
        return failure(SystemText(errno));
    }
    if (!existed) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        const FileDescriptor dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) {
            ::fsync(dir.Get());
        }
    }
    return std::nullopt;
}

// The non-blank lines of a side file; 0 when there is none.
std::uint64_t CountLines(const std::string& path, bool headersOnly) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    std::uint64_t count = 0;
    std::string piece(kPiece, '\0');
    std::string line;
    bool header = true;  // in PATH.unreadable, header lines and kept lines take turns
    for (;;) {
        const ssize_t read = ::read(fd.Get(), piece.data(), piece.size());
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

std::string SpoolLine(const SpooledUnit& unit) {
    nlohmann::json line = nlohmann::json::parse(RecordLine(unit.record));
    line["unitId"] = unit.id;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Read with simdjson's on-demand parser, a field at a time, as ParseRecordLine reads a record
// line (the same keys, the same defaults for what a line leaves out), and the unit id: the
// station's sender reads every unit of a backlog this way.
std::optional<SpooledUnit> ParseSpoolLine(std::string_view line, std::string& error) {
    using namespace simdjson;
    thread_local ondemand::parser parser;
    thread_local std::string padded;
    padded.assign(line);
    padded.resize(line.size() + SIMDJSON_PADDING);
    const auto notJson = [&error] {
        error = "not JSON";
        return std::nullopt;
    };
    ondemand::document document;
    if (parser.iterate(padded_string_view(padded.data(), line.size(), padded.size()))
            .get(document) != SUCCESS) {
        return notJson();
    }
    ondemand::json_type type{};
    if (document.type().get(type) != SUCCESS) {
        return notJson();
    }
    if (type != ondemand::json_type::object) {
        error = "not a JSON object";
        return std::nullopt;
    }
    ondemand::object object;
    if (document.get_object().get(object) != SUCCESS) {
        return notJson();
    }
    SpooledUnit unit;
    UnitRecord& record = unit.record;
    std::string result;
    bool serial = false;
    bool time = false;
    bool station = false;
    bool id = false;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != SUCCESS) {
            return notJson();
        }
        ondemand::value value;
        if (field.value().get(value) != SUCCESS || value.type().get(type) != SUCCESS) {
            return notJson();
        }
        // A text field: its string, or empty for a value of another kind.
        const auto text = [&](std::string& into) {
            std::string_view string;
            if (type == ondemand::json_type::string) {
                if (value.get_string().get(string) != SUCCESS) {
                    return false;
                }
                into.assign(string);
            } else {
                into.clear();  // the value is passed over on the way to the next field
            }
            return true;
        };
        // An integer that is not negative, or nullopt for anything else.
        const auto count = [&]() -> std::optional<std::uint64_t> {
            ondemand::number_type kind{};
            if (type != ondemand::json_type::number ||
                value.get_number_type().get(kind) != SUCCESS) {
                return std::nullopt;
            }
            if (kind == ondemand::number_type::unsigned_integer) {
                std::uint64_t number = 0;
                return value.get_uint64().get(number) == SUCCESS ? std::optional(number)
                                                                 : std::nullopt;
            }
            std::int64_t number = 0;
            if (kind != ondemand::number_type::signed_integer ||
                value.get_int64().get(number) != SUCCESS || number < 0) {
                return std::nullopt;
            }
            return static_cast<std::uint64_t>(number);
        };
        bool read = true;
        if (key == "time") {
            time = true;
            read = text(record.time);
        } else if (key == "host") {
            read = text(record.host);
        } else if (key == "station") {
            station = true;
            read = text(record.station);
        } else if (key == "toolVersion") {
            read = text(record.toolVersion);
        } else if (key == "serial") {
            serial = true;
            read = text(record.serial);
        } else if (key == "port") {
            read = text(record.port);
        } else if (key == "location") {
            read = text(record.location);
        } else if (key == "slot") {
            read = text(record.slot);
        } else if (key == "type") {
            read = text(record.type);
        } else if (key == "image") {
            read = text(record.image);
        } else if (key == "imageSha256") {
            read = text(record.imageSha256);
        } else if (key == "imageVersion") {
            read = text(record.imageVersion);
        } else if (key == "imageType") {
            read = text(record.imageType);
        } else if (key == "result") {
            read = text(result);
        } else if (key == "message") {
            read = text(record.message);
        } else if (key == "detail") {
            read = text(record.detail);
        } else if (key == "phase") {
            read = text(record.phase);
        } else if (key == "unitId") {
            id = type == ondemand::json_type::string;
            read = text(unit.id);
        } else if (key == "seconds" && type == ondemand::json_type::number) {
            read = value.get_double().get(record.seconds) == SUCCESS;
        } else if (key == "attempts" && type == ondemand::json_type::number) {
            std::int64_t attempts = 0;
            if (value.get_int64().get(attempts) == SUCCESS) {
                record.attempts = attempts >= std::numeric_limits<int>::min() &&
                                          attempts <= std::numeric_limits<int>::max()
                                      ? static_cast<int>(attempts)
                                      : 0;
            }
        } else if (key == "blocksSent" || key == "blocks") {
            const std::optional<std::uint64_t> number = count();
            const std::uint32_t kept =
                number && *number <= std::numeric_limits<std::uint32_t>::max()
                    ? static_cast<std::uint32_t>(*number)
                    : 0;
            (key == "blocks" ? record.blocks : record.blocksSent) = kept;
        } else if (key == "partialImage" && type == ondemand::json_type::boolean) {
            read = value.get_bool().get(record.partialImage) == SUCCESS;
        }
        if (!read) {
            return notJson();
        }
    }
    // Nothing after the object.
    if (document.current_location().error() != OUT_OF_BOUNDS) {
        return notJson();
    }
    if (!ReadResult(result, record.passed, record.refused, error)) {
        return std::nullopt;
    }
    if (!serial || !time) {
        error = "no serial number or no time";
        return std::nullopt;
    }
    // Lines of records older than station names carry the host alone, which was the name.
    if (!station) {
        record.station = record.host;
    }
    if (!id || !IsUnitId(unit.id)) {
        error = "no unit id";
        return std::nullopt;
    }
    return unit;
}

UnitSpool::~UnitSpool() {
    if (file_ >= 0) {
        ::close(file_);
    }
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

std::string UnitSpool::Failure(const std::string& reason) const {
    return "cannot append to " + path_ + ": " + reason;
}

std::string UnitSpool::ReadFailure(const std::string& reason) const {
    return "cannot read the spool " + path_ + ": " + reason;
}

std::optional<std::string> UnitSpool::Open(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    path_ = error ? path : resolved.string();
    const auto failure = [this](const std::string& reason) {
        return "cannot use the spool " + path_ + ": " + reason;
    };
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            return failure("cannot make its folder " + folder.string() + ": " + error.message());
        }
    }

    const std::string lockPath = path_ + ".lock";
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (lock_ < 0) {
        return failure("cannot open " + lockPath + ": " + SystemText(errno));
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        return failure(errno == EWOULDBLOCK
                           ? "another station is using it (give each station a spool of its own)"
                           : "cannot lock " + lockPath + ": " + SystemText(errno));
    }

    // A pipe, a device or a folder is refused before anything could wait on it; the open is
    // non-blocking for one put in its place meanwhile, and the check after it is the one that
    // counts.
    struct stat status {};
    const bool existed = ::stat(path_.c_str(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        return Failure(KindOf(status.st_mode));
    }
    FileDescriptor fd(::open(
        path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.Get() < 0) {
        return Failure(SystemText(errno));
    }
    if (::fstat(fd.Get(), &status) != 0) {
        return Failure(SystemText(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Failure(KindOf(status.st_mode));
    }
    // The superuser passes every access check: a spool someone made read-only is not written.
    if ((status.st_mode & 0222) == 0) {
        return Failure("the file is read-only");
    }
    if (const int flags = ::fcntl(fd.Get(), F_GETFL); flags >= 0) {
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    file_ = fd.Release();
    if (!existed) {
        const FileDescriptor dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) {
            ::fsync(dir.Get());
        }
    }
    end_ = static_cast<std::uint64_t>(status.st_size);

    // A line torn by a power cut gets its line break, so that the next unit starts a line of
    // its own and the torn one is read as what it is.
    if (end_ > 0) {
        char last = '\n';
        if (!ReadAt(file_, end_ - 1, 1, &last)) {
            return Failure(SystemText(errno));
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
        if (!ReadAt(file_, start, text.size(), text.data())) {
            return ReadFailure(SystemText(errno));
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
        if (!ReadAt(file_, readTo, size, text.data() + kept)) {
            return ReadFailure(SystemText(errno));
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
    if (!WriteAll(file_, text)) {
        const int written = errno;
        // What got in of a line would be the start of the next one: it goes.
        if (::ftruncate(file_, static_cast<off_t>(end_)) != 0) {
            return Failure(SystemText(written) + ", and the part written stays in it");
        }
        return Failure(SystemText(written));
    }
    if (sync && ::fdatasync(file_) != 0) {
        return Failure(SystemText(errno));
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
            if (!ReadAt(file_, buffered, size, buffer_.data() + kept)) {
                buffer_.resize(kept);
                failed = ReadFailure(SystemText(errno));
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
    if (!ReadAt(file_, buffered, static_cast<std::size_t>(end_ - buffered),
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
        if (::ftruncate(file_, 0) != 0) {
            return Failure("cannot empty it: " + SystemText(errno));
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
    std::filesystem::path state;
    if (const char* variable = std::getenv("XDG_STATE_HOME");
        variable != nullptr && *variable == '/') {
        state = variable;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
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
    return (state / "quillmar" / "spool" / (name + ".jsonl")).string();
}

}  // namespace quillmar
