/*
 * Keeps units waiting for the database both in memory and in a file of one JSON object per line,
 * oldest first. Open must succeed before the rest is used: it takes a lock, opens the file for
 * appending and loads the units already there. Add appends to the file before memory, and
 * DropOldest shortens memory and then rewrites the file from it. SpoolLine and ParseSpoolLine are
 * the two directions of the line format.
 */
#include "record/UnitSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "platform/OutputFile.h"
#include "platform/ReadRegularFile.h"
#include "record/UnitId.h"

namespace quillmar {
namespace {

// A spool of a week's units with the database away still fits; anything larger is not one.
constexpr std::size_t kMaxSpoolBytes = std::size_t{1} << 30;

std::string SystemText(int error) {
    return std::generic_category().message(error);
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

std::optional<SpooledUnit> ParseSpoolLine(std::string_view line, std::string& error) {
    std::optional<UnitRecord> record = ParseRecordLine(line, error);
    if (!record) {
        return std::nullopt;
    }
    // The last argument turns off exceptions, so text that does not parse gives a discarded value,
    // in which no unitId is found.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    const auto id = object.find("unitId");
    if (id == object.end() || !id->is_string() || !IsUnitId(id->get<std::string>())) {
        error = "no unit id";
        return std::nullopt;
    }
    return SpooledUnit{id->get<std::string>(), std::move(*record)};
}

UnitSpool::~UnitSpool() {
    // Closing the descriptor releases the lock for the next station.
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

std::optional<std::string> UnitSpool::Open(const std::string& path) {
    std::error_code error;
    // Links are resolved, so two paths that lead to one spool also lead to one lock file. The
    // spool itself need not exist yet.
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

    // The lock has a file of its own because DropOldest puts a new file under the spool's name; a
    // lock on the spool would stay with the old one. It is taken before the spool is read, so no
    // other station changes the file meanwhile.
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

    // The append is opened first: it refuses a pipe, a device or a folder before anything
    // reads from it.
    file_.emplace();
    if (auto failed = file_->Open(path_)) {
        return failed;
    }
    FileRead read = ReadRegularFile(path_, kMaxSpoolBytes);
    if (read.outcome != FileRead::Outcome::Read) {
        return read.Message(path_);
    }
    const std::string text(read.bytes.begin(), read.bytes.end());
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line break; it then runs to the end of the text.
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        // Blank lines are passed over without a message but still counted, so the number in a
        // message matches the line in the file.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        std::string reason;
        if (std::optional<SpooledUnit> unit = ParseSpoolLine(line, reason)) {
            units_.push_back(std::move(*unit));
        } else {
            skipped_.push_back("the spool " + path_ + ": line " + std::to_string(number) +
                               " is not a unit (" + reason + ") and is left out");
        }
    }
    return std::nullopt;
}

std::vector<std::string> UnitSpool::TakeSkipped() {
    return std::exchange(skipped_, {});
}

// If the append fails, the unit is not held in memory either, so Oldest never offers a unit whose
// append failed.
std::optional<std::string> UnitSpool::Add(const SpooledUnit& unit) {
    if (auto failed = file_->Append(SpoolLine(unit))) {
        return failed;
    }
    units_.push_back(unit);
    return std::nullopt;
}

std::vector<SpooledUnit> UnitSpool::Oldest(std::size_t limit) const {
    // The units are copied and stay in the spool until DropOldest; a limit above the number held
    // gives them all.
    return {units_.begin(),
            units_.begin() + static_cast<std::ptrdiff_t>(std::min(limit, units_.size()))};
}

// Call this only for units the database has. With three units held, a count of 2 leaves one line
// in the file and a count of 5 leaves it empty. If the write fails, memory is already shorter than
// the file, and a later Open can load the dropped units again; the table's key on the unit id then
// refuses them.
std::optional<std::string> UnitSpool::DropOldest(std::size_t count) {
    units_.erase(units_.begin(),
                 units_.begin() + static_cast<std::ptrdiff_t>(std::min(count, units_.size())));
    std::string text;
    for (const SpooledUnit& unit : units_) {
        text += SpoolLine(unit);
        text += '\n';
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    std::optional<std::string> failed = OutputFile::WriteWhole(path_, bytes);
    // The file under the name is a new one now (or, after a failure, still the old one).
    file_.reset();
    file_.emplace();
    // Reopening is tried even after a failed write, since Add needs an open file, but the write's
    // failure is the one returned.
    if (auto reopened = file_->Open(path_); reopened && !failed) {
        failed = reopened;
    }
    return failed;
}

// Relative values of either variable are ignored; with no absolute one the result is empty and the
// caller has no default path.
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
    // A leading dot would make the file a hidden one.
    if (name.starts_with('.')) {
        name.insert(name.begin(), '_');
    }
    return (state / "quillmar" / "spool" / (name + ".jsonl")).string();
}

}  // namespace quillmar
