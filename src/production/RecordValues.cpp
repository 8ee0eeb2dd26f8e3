#include "production/RecordValues.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "online/Utf8.h"

namespace quillmar {
namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string VisibleUtf8(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            char escaped[5] = {};
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[0]));
            visible += escaped;
            text.remove_prefix(1);
        } else {
            visible.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return visible;
}

bool IsUtcTime(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!Digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        text[10] != 'T' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return false;
    }
    std::size_t end = 19;
    if (text[end] == '.') {
        int fraction = 0;
        const std::size_t start = ++end;
        while (end < text.size() && Digits(text, end, 1, fraction)) {
            ++end;
        }
        if (end == start) {
            return false;
        }
    }
    if (end + 1 != text.size() || text[end] != 'Z') {
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return year >= 1 && date.ok() && hour < 24 && minute < 60 && second < 60;
}

std::optional<std::string> UnitValueProblem(const UnitRecord& unit) {
    if (!IsUtcTime(unit.time)) {
        return "the time \"" + VisibleUtf8(unit.time) +
               "\" is not a UTC time as the record writes it (2025-03-07T14:02:11Z)";
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"station name", &unit.station},
        {"host name", &unit.host},
        {"tool version", &unit.toolVersion},
        {"serial number", &unit.serial},
        {"port", &unit.port},
        {"location", &unit.location},
        {"slot", &unit.slot},
        {"device type", &unit.type},
        {"image name", &unit.image},
        {"image SHA-256", &unit.imageSha256},
        {"image version", &unit.imageVersion},
        {"image type", &unit.imageType},
        {"message", &unit.message},
        {"detail", &unit.detail},
        {"phase", &unit.phase},
    };
    for (const auto& [name, text] : texts) {
        if (!IsUtf8(*text)) {
            return std::string("the ") + name + " \"" + VisibleUtf8(*text) + "\" is not UTF-8";
        }
    }
    return std::nullopt;
}

}  // namespace quillmar
