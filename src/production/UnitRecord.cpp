#include "production/UnitRecord.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

namespace quillmar {
namespace {

// Missing keys and values of another type both read as empty, so a caller cannot tell them from a
// text that was written empty.
std::string TextOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A negative, fractional or oversized number reads as 0 rather than being cut to 32 bits:
// 4294967295 is kept, 4294967296 gives 0.
std::uint32_t CountOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() ||
        found->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    return found->get<std::uint32_t>();
}

}  // namespace

std::string RecordLine(const UnitRecord& record) {
    nlohmann::json line{
        {"time", record.time},
        {"host", record.host},
        {"station", record.station},
        {"toolVersion", record.toolVersion},
        {"serial", record.serial},
        {"port", record.port},
        {"location", record.location},
        {"slot", record.slot},
        {"type", record.type},
        {"image", record.image},
        {"imageSha256", record.imageSha256},
        {"imageVersion", record.imageVersion},
        {"imageType", record.imageType},
        {"result", ResultText(record.passed, record.refused)},
        {"message", record.message},
        {"seconds", record.seconds},
        {"attempts", record.attempts},
        {"phase", record.phase},
        {"blocksSent", record.blocksSent},
        {"blocks", record.blocks},
        {"partialImage", record.partialImage},
    };
    if (!record.detail.empty()) {
        line["detail"] = record.detail;
    }
    // Strings escape their line breaks, so the object never spans two lines.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view ResultText(bool passed, bool refused) {
    return passed ? "pass" : refused ? "refused" : "fail";
}

bool ReadResult(std::string_view text, bool& passed, bool& refused, std::string& error) {
    passed = text == "pass";
    refused = text == "refused";
    if (!passed && !refused && text != "fail") {
        error = "no result \"pass\", \"fail\" or \"refused\"";
        return false;
    }
    return true;
}

std::optional<UnitRecord> ParseRecordLine(std::string_view line, std::string& error) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded()) {
        error = "not JSON";
        return std::nullopt;
    }
    if (!object.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    bool passed = false;
    bool refused = false;
    if (!ReadResult(TextOf(object, "result"), passed, refused, error)) {
        return std::nullopt;
    }
    if (!object.contains("serial") || !object.contains("time")) {
        error = "no serial number or no time";
        return std::nullopt;
    }
    UnitRecord record;
    record.time = TextOf(object, "time");
    record.host = TextOf(object, "host");
    // Lines of records older than station names carry the host alone, which was the name.
    record.station = object.contains("station") ? TextOf(object, "station") : record.host;
    record.toolVersion = TextOf(object, "toolVersion");
    record.serial = TextOf(object, "serial");
    record.port = TextOf(object, "port");
    record.location = TextOf(object, "location");
    record.slot = TextOf(object, "slot");
    record.type = TextOf(object, "type");
    record.image = TextOf(object, "image");
    record.imageSha256 = TextOf(object, "imageSha256");
    record.imageVersion = TextOf(object, "imageVersion");
    record.imageType = TextOf(object, "imageType");
    record.passed = passed;
    record.refused = refused;
    record.message = TextOf(object, "message");
    record.detail = TextOf(object, "detail");
    if (const auto seconds = object.find("seconds");
        seconds != object.end() && seconds->is_number()) {
        record.seconds = seconds->get<double>();
    }
    if (const auto attempts = object.find("attempts");
        attempts != object.end() && attempts->is_number_integer()) {
        record.attempts = attempts->get<int>();
    }
    // Lines written before the record kept what the run did have none of these: they stay
    // empty.
    record.phase = TextOf(object, "phase");
    record.blocksSent = CountOf(object, "blocksSent");
    record.blocks = CountOf(object, "blocks");
    if (const auto partial = object.find("partialImage");
        partial != object.end() && partial->is_boolean()) {
        record.partialImage = partial->get<bool>();
    }
    return record;
}

UnitRecord UnitRecordView::Record() const {
    UnitRecord record;
    record.time = time;
    record.host = host;
    record.station = station;
    record.toolVersion = toolVersion;
    record.serial = serial;
    record.port = port;
    record.location = location;
    record.slot = slot;
    record.type = type;
    record.image = image;
    record.imageSha256 = imageSha256;
    record.imageVersion = imageVersion;
    record.imageType = imageType;
    record.passed = passed;
    record.refused = refused;
    record.message = message;
    record.detail = detail;
    record.seconds = seconds;
    record.attempts = attempts;
    record.phase = phase;
    record.blocksSent = blocksSent;
    record.blocks = blocks;
    record.partialImage = partialImage;
    return record;
}

UnitRecordView ViewOf(const UnitRecord& record) {
    UnitRecordView view;
    view.time = record.time;
    view.host = record.host;
    view.station = record.station;
    view.toolVersion = record.toolVersion;
    view.serial = record.serial;
    view.port = record.port;
    view.location = record.location;
    view.slot = record.slot;
    view.type = record.type;
    view.image = record.image;
    view.imageSha256 = record.imageSha256;
    view.imageVersion = record.imageVersion;
    view.imageType = record.imageType;
    view.passed = record.passed;
    view.refused = record.refused;
    view.message = record.message;
    view.detail = record.detail;
    view.seconds = record.seconds;
    view.attempts = record.attempts;
    view.phase = record.phase;
    view.blocksSent = record.blocksSent;
    view.blocks = record.blocks;
    view.partialImage = record.partialImage;
    return view;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day positive before 1970 as well: one
    // second before the epoch is 23:59:59 on 1969-12-31. Fractions of a second are dropped the
    // same way, so 14:02:11.9 prints as 14:02:11.
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(moment - day));
    char text[32] = {};
    std::snprintf(text, sizeof text,
                  "%04d-%02u-%02u"
                  "T%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace quillmar
