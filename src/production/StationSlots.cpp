#include "production/StationSlots.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/ReadRegularFile.h"

namespace quillmar {
namespace {

// A slots file names a few dozen sockets at most.
constexpr std::size_t kMaxSlotsFileBytes = 64 * 1024;

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

}  // namespace

StationSlots StationSlots::Read(const std::string& path) {
    const FileRead read = ReadRegularFile(path, kMaxSlotsFileBytes);
    if (read.outcome != FileRead::Outcome::Read) {
        throw std::runtime_error(read.Message(path));
    }
    const std::string text(read.bytes.begin(), read.bytes.end());
    std::vector<Named> named;
    std::set<std::string> names;
    std::set<std::string> locations;
    bool inSection = false;
    bool sawSection = false;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        const std::string where = path + ", line " + std::to_string(lineNumber) + ": ";
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inSection =
                line.back() == ']' &&
                SameNoCase(Trimmed(std::string_view(line).substr(1, line.size() - 2)), "Slots");
            sawSection = sawSection || inSection;
            continue;
        }
        if (!inSection) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error(where + "give each slot as NAME = LOCATION");
        }
        Named slot{Trimmed(std::string_view(line).substr(0, equals)),
                   Trimmed(std::string_view(line).substr(equals + 1))};
        if (slot.name.empty() || slot.location.empty() || !Printable(slot.name) ||
            !Printable(slot.location)) {
            throw std::runtime_error(where + "give each slot as NAME = LOCATION");
        }
        if (!names.insert(slot.name).second) {
            throw std::runtime_error(where + "the slot " + slot.name + " is named twice");
        }
        if (!locations.insert(slot.location).second) {
            throw std::runtime_error(where + "the location " + slot.location +
                                     " is given to two slots");
        }
        named.push_back(std::move(slot));
    }
    if (!sawSection || named.empty()) {
        throw std::runtime_error(path +
                                 ": no slot in a [Slots] section (NAME = LOCATION, one "
                                 "per line, as `quillmar-cli list` shows the locations)");
    }
    return StationSlots(std::move(named));
}

std::string StationSlots::NameOf(const DeviceEntry& device) const {
    if (!device.location.empty()) {
        for (const Named& slot : named_) {
            if (slot.location == device.location) {
                return slot.name;
            }
        }
        return device.location;
    }
    return device.portText;
}

}  // namespace quillmar
