#include <simdjson.h>

#include <limits>

#include "record/UnitId.h"
#include "record/UnitSpool.h"

namespace quillmar {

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

}  // namespace quillmar
