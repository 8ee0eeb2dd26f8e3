#include "record/SpoolResend.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>

#include "platform/OutputFile.h"
#include "platform/PathText.h"
#include "production/RecordValues.h"
#include "record/UnitSpool.h"

namespace quillmar {
namespace {

// Reads the side file `path` a line at a time, handing each to `each`; what `each` gives back
// stays in the file, written anew (or the file goes when nothing stays).
std::optional<std::string> Rework(const std::string& path,
                                  const std::function<std::string(const std::string&)>& each) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
    if (!std::filesystem::exists(status)) {
        return std::nullopt;
    }
    // A pipe or a device in its place would hold the read, or never end it.
    if (!std::filesystem::is_regular_file(status)) {
        return "cannot read " + path + ": not a regular file";
    }
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        return "cannot read " + path;
    }
    OutputFile out;
    if (auto failed = out.Open(path)) {
        return failed;
    }
    bool kept = false;
    for (std::string line; std::getline(file, line);) {
        const std::string stays = each(line);
        if (!stays.empty()) {
            kept = true;
            if (auto failed = out.Write(stays.data(), stays.size())) {
                return failed;
            }
        }
    }
    if (file.bad()) {
        return "cannot read " + path;
    }
    if (!kept) {
        file.close();
        std::filesystem::remove(PathFromUtf8(path), error);
        if (error) {
            return "cannot remove " + path + ": " + error.message();
        }
        return std::nullopt;
    }
    return out.Commit();
}

// The unit a corrected line holds, or why it still is none.
std::optional<SpooledUnit> Corrected(const std::string& line, std::string& why) {
    std::optional<SpooledUnit> unit = ParseSpoolLine(line, why);
    if (!unit) {
        why = "it is not a unit (" + why + ")";
        return std::nullopt;
    }
    if (auto problem = UnitValueProblem(unit->record)) {
        why = *problem;
        return std::nullopt;
    }
    return unit;
}

}  // namespace

std::optional<std::string> ResendSetAside(const std::string& path, Resent& resent) {
    std::error_code error;
    const bool anything = std::filesystem::exists(PathFromUtf8(path), error) ||
                          std::filesystem::exists(PathFromUtf8(path + ".refused"), error) ||
                          std::filesystem::exists(PathFromUtf8(path + ".unreadable"), error);
    if (!anything) {
        return "no spool " + path + " (nor anything set aside beside it)";
    }
    UnitSpool spool;
    if (auto failed = spool.Open(path)) {
        return failed;
    }
    // Units go back before their side files lose them: cut short in between, the next resend
    // puts them back again, and their ids keep a second row out.
    std::optional<std::string> failed;
    std::uint64_t number = 0;
    const auto refused = spool.RefusedPath();
    if (auto reworked = Rework(refused, [&](const std::string& line) -> std::string {
            ++number;
            if (failed) {
                return line + "\n";
            }
            std::string why;
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                return {};
            }
            if (auto unit = Corrected(line, why)) {
                if ((failed = spool.Add(*unit))) {
                    return line + "\n";
                }
                ++resent.units;
                return {};
            }
            resent.kept.push_back(refused + " line " + std::to_string(number) + ": " + why);
            return line + "\n";
        })) {
        return reworked;
    }
    if (failed) {
        return failed;
    }

    // Lines that were no unit come in twos: what was said of the line, then the line.
    const auto unreadable = spool.UnreadablePath();
    std::string header;
    number = 0;
    if (auto reworked = Rework(unreadable, [&](const std::string& line) -> std::string {
            ++number;
            if (header.empty() && line.starts_with("# line ")) {
                header = line;
                return {};
            }
            const std::string said = header.empty() ? std::string("# line ?") : header;
            header.clear();
            std::string why;
            if (!failed) {
                if (auto unit = Corrected(line, why)) {
                    if (!(failed = spool.Add(*unit))) {
                        ++resent.units;
                        return {};
                    }
                } else {
                    resent.kept.push_back(unreadable + " line " + std::to_string(number) + ": " +
                                          why);
                }
            }
            return said + "\n" + line + "\n";
        })) {
        return reworked;
    }
    return failed;
}

}  // namespace quillmar
