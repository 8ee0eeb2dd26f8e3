#include "production/RecordTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmar {
namespace {

// Reads `count` digits at `at`, moving past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool Take(std::string_view text, std::size_t& at, char wanted) {
    if (at < text.size() && text[at] == wanted) {
        ++at;
        return true;
    }
    return false;
}

std::int64_t DaysSinceEpoch(int year, int month, int day) {
    return std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
}

}  // namespace

std::optional<RecordSeconds> ParseRecordTime(std::string_view text) {
    std::size_t at = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!Digits(text, at, 4, year) || !Take(text, at, '-') || !Digits(text, at, 2, month) ||
        !Take(text, at, '-') || !Digits(text, at, 2, day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (year == 0 || !date.ok()) {
        return std::nullopt;
    }
    if (!Take(text, at, 'T') && !Take(text, at, 't') && !Take(text, at, ' ')) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!Digits(text, at, 2, hour) || !Take(text, at, ':') || !Digits(text, at, 2, minute)) {
        return std::nullopt;
    }
    if (Take(text, at, ':')) {
        if (!Digits(text, at, 2, second)) {
            return std::nullopt;
        }
        if (Take(text, at, '.') || Take(text, at, ',')) {
            const std::size_t fraction = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            if (at == fraction) {
                return std::nullopt;
            }
        }
    }
    const bool endOfDay = hour == 24 && minute == 0 && second == 0;
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    const bool utc = Take(text, at, 'Z') || Take(text, at, 'z');
    if (!utc && at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!Digits(text, at, 2, offsetHours)) {
            return std::nullopt;
        }
        if (Take(text, at, ':')) {
            if (!Digits(text, at, 2, offsetMinutes)) {
                return std::nullopt;
            }
        } else if (at < text.size()) {
            if (!Digits(text, at, 2, offsetMinutes)) {
                return std::nullopt;
            }
        }
        if (offsetHours > 15 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string UtcTimeText(RecordSeconds moment) {
    const std::int64_t days = FloorDivide(moment, 86400);
    const std::int64_t inDay = moment - days * 86400;
    const std::chrono::year_month_day date{
        std::chrono::sys_days(std::chrono::days(static_cast<int>(days)))};
    char text[40] = {};
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

std::int64_t LocalOffsetSeconds(RecordSeconds moment) {
    const std::time_t time = static_cast<std::time_t>(moment);
    // The program reads its record on one thread; nothing else uses the library's buffer.
    const std::tm* local = std::localtime(&time);
    if (local == nullptr) {
        return 0;
    }
    const std::int64_t asUtc =
        DaysSinceEpoch(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday) * 86400 +
        local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    return asUtc - moment;
}

}  // namespace quillmar
