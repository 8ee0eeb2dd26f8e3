// The record line parser of a build with simdjson: each line walked once, field by field, its
// texts unescaped into the parser's own buffer and everything else skipped, so that a record
// of gigabytes is read about as fast as the disk gives it.
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "production/RecordReader.h"

namespace quillmar {
namespace {

static_assert(kRecordLinePadding >= simdjson::SIMDJSON_PADDING);

using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;
using simdjson::ondemand::value;

// A text field; any other type leaves it empty, as the station's reader does.
bool Text(value& field, std::string_view& text) {
    json_type type{};
    if (field.type().get(type) != simdjson::SUCCESS) {
        return false;
    }
    if (type != json_type::string) {
        text = {};
        return true;
    }
    return field.get_string().get(text) == simdjson::SUCCESS;
}

// The type of a number field, or none when the field is no number.
std::optional<number_type> NumberType(value& field, bool& ok) {
    json_type type{};
    ok = field.type().get(type) == simdjson::SUCCESS;
    if (!ok || type != json_type::number) {
        return std::nullopt;
    }
    number_type kind{};
    ok = field.get_number_type().get(kind) == simdjson::SUCCESS;
    return ok ? std::optional(kind) : std::nullopt;
}

// A count of blocks: an integer from 0 to 2^32 - 1, else 0.
bool Count(value& field, std::uint32_t& count) {
    bool ok = true;
    const auto kind = NumberType(field, ok);
    count = 0;
    if (kind == number_type::unsigned_integer || kind == number_type::signed_integer) {
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        if (kind == number_type::signed_integer) {
            ok = field.get_int64().get(signedValue) == simdjson::SUCCESS;
            if (ok && signedValue >= 0) {
                unsignedValue = static_cast<std::uint64_t>(signedValue);
            }
        } else {
            ok = field.get_uint64().get(unsignedValue) == simdjson::SUCCESS;
        }
        if (ok && unsignedValue <= std::numeric_limits<std::uint32_t>::max()) {
            count = static_cast<std::uint32_t>(unsignedValue);
        }
    }
    return ok;
}

enum class Field {
    Other,
    Time,
    Host,
    Station,
    ToolVersion,
    Serial,
    Port,
    Location,
    Slot,
    Type,
    Image,
    ImageSha256,
    ImageVersion,
    ImageType,
    Result,
    Message,
    Detail,
    Seconds,
    Attempts,
    Phase,
    BlocksSent,
    Blocks,
    PartialImage,
};

// Chosen by length first: most keys are then told apart by one comparison.
Field FieldOf(std::string_view key) {
    const auto either = [key](std::string_view a, Field fa, std::string_view b, Field fb) {
        return key == a ? fa : key == b ? fb : Field::Other;
    };
    switch (key.size()) {
        case 4:
            switch (key[0]) {
                case 't':
                    return either("time", Field::Time, "type", Field::Type);
                case 'h':
                    return key == "host" ? Field::Host : Field::Other;
                case 'p':
                    return key == "port" ? Field::Port : Field::Other;
                case 's':
                    return key == "slot" ? Field::Slot : Field::Other;
                default:
                    return Field::Other;
            }
        case 5:
            return either("image", Field::Image, "phase", Field::Phase);
        case 6:
            if (key[0] == 's') {
                return key == "serial" ? Field::Serial : Field::Other;
            }
            if (key[0] == 'r') {
                return key == "result" ? Field::Result : Field::Other;
            }
            return either("detail", Field::Detail, "blocks", Field::Blocks);
        case 7:
            if (key[0] == 'm') {
                return key == "message" ? Field::Message : Field::Other;
            }
            return either("station", Field::Station, "seconds", Field::Seconds);
        case 8:
            return either("location", Field::Location, "attempts", Field::Attempts);
        case 9:
            return key == "imageType" ? Field::ImageType : Field::Other;
        case 10:
            return key == "blocksSent" ? Field::BlocksSent : Field::Other;
        case 11:
            return either("toolVersion", Field::ToolVersion, "imageSha256", Field::ImageSha256);
        case 12:
            return either("imageVersion", Field::ImageVersion, "partialImage", Field::PartialImage);
        default:
            return Field::Other;
    }
}

// The fields a tally counts by, and those that tell a record line from another line.
bool CountedField(Field field) {
    switch (field) {
        case Field::Time:
        case Field::Host:
        case Field::Station:
        case Field::Serial:
        case Field::Slot:
        case Field::Type:
        case Field::Image:
        case Field::ImageSha256:
        case Field::ImageVersion:
        case Field::Result:
        case Field::Message:
        case Field::Phase:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A key as the last line had it at the same place. A station writes its fields in one order,
// so the next line's key is most often told by one comparison, without looking for its end.
struct KnownKey {
    std::string quoted;  // the key and its closing quote
    Field field = Field::Other;
};

struct RecordLineParser::State {
    simdjson::ondemand::parser parser;
    std::vector<char> copy;  // a line without room after it, with that room
    std::vector<KnownKey> keys;
};

RecordLineParser::RecordLineParser() : state_(std::make_unique<State>()) {}

RecordLineParser::~RecordLineParser() = default;

bool RecordLineParser::Parse(const RecordLineView& line, UnitRecordView& record, std::string& error,
                             Fields fields) {
    const bool all = fields == Fields::All;
    const std::string_view text = line.text;
    simdjson::padded_string_view input;
    if (line.readable >= text.size() + simdjson::SIMDJSON_PADDING) {
        input = simdjson::padded_string_view(text.data(), text.size(), line.readable);
    } else {
        state_->copy.assign(text.begin(), text.end());
        state_->copy.resize(text.size() + simdjson::SIMDJSON_PADDING);
        input = simdjson::padded_string_view(state_->copy.data(), text.size(), state_->copy.size());
    }
    const char* const inputEnd = input.data() + input.size();
    const auto notJson = [&error] {
        error = "not JSON";
        return false;
    };
    simdjson::ondemand::document document;
    if (state_->parser.iterate(input).get(document) != simdjson::SUCCESS) {
        return notJson();
    }
    json_type type{};
    if (document.type().get(type) != simdjson::SUCCESS) {
        return notJson();
    }
    if (type != json_type::object) {
        // The type is guessed from the first byte alone: rare enough to read it whole.
        error = nlohmann::json::accept(text) ? "not a JSON object" : "not JSON";
        return false;
    }
    simdjson::ondemand::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS) {
        return notJson();
    }
    record = UnitRecordView{};
    std::string_view result;
    bool hasSerial = false;
    bool hasTime = false;
    bool hasStation = false;
    std::size_t place = 0;
    for (auto entry : object) {
        simdjson::ondemand::field field;
        if (std::move(entry).get(field) != simdjson::SUCCESS) {
            return notJson();
        }
        const char* const raw = field.key().raw();
        std::vector<KnownKey>& keys = state_->keys;
        Field which = Field::Other;
        if (place < keys.size() &&
            static_cast<std::size_t>(inputEnd - raw) >= keys[place].quoted.size() &&
            std::memcmp(raw, keys[place].quoted.data(), keys[place].quoted.size()) == 0) {
            which = keys[place].field;
        } else {
            // A key is read where it stands unless it holds an escape, which is rare.
            const auto* quote = static_cast<const char*>(
                std::memchr(raw, '"', static_cast<std::size_t>(inputEnd - raw)));
            if (quote == nullptr) {
                return notJson();
            }
            std::string_view key(raw, static_cast<std::size_t>(quote - raw));
            const bool escaped = key.find('\\') != std::string_view::npos;
            if (escaped && field.unescaped_key().get(key) != simdjson::SUCCESS) {
                return notJson();
            }
            which = FieldOf(key);
            if (!escaped && place < 64) {
                keys.resize(std::max(keys.size(), place + 1));
                keys[place] = {std::string(raw, static_cast<std::size_t>(quote - raw) + 1), which};
            }
        }
        ++place;
        value& content = field.value();
        bool ok = true;
        if (!all && !CountedField(which)) {
            which = Field::Other;
        }
        switch (which) {
            case Field::Other:
                break;
            case Field::Time:
                hasTime = true;
                ok = Text(content, record.time);
                break;
            case Field::Serial:
                hasSerial = true;
                ok = Text(content, record.serial);
                break;
            case Field::Result:
                ok = Text(content, result);
                break;
            case Field::Station:
                hasStation = true;
                ok = Text(content, record.station);
                break;
            case Field::Host:
                ok = Text(content, record.host);
                break;
            case Field::ToolVersion:
                ok = Text(content, record.toolVersion);
                break;
            case Field::Port:
                ok = Text(content, record.port);
                break;
            case Field::Location:
                ok = Text(content, record.location);
                break;
            case Field::Slot:
                ok = Text(content, record.slot);
                break;
            case Field::Type:
                ok = Text(content, record.type);
                break;
            case Field::Image:
                ok = Text(content, record.image);
                break;
            case Field::ImageSha256:
                ok = Text(content, record.imageSha256);
                break;
            case Field::ImageVersion:
                ok = Text(content, record.imageVersion);
                break;
            case Field::ImageType:
                ok = Text(content, record.imageType);
                break;
            case Field::Message:
                ok = Text(content, record.message);
                break;
            case Field::Detail:
                ok = Text(content, record.detail);
                break;
            case Field::Phase:
                ok = Text(content, record.phase);
                break;
            case Field::Seconds:
                record.seconds = 0;
                if (NumberType(content, ok)) {
                    ok = content.get_double().get(record.seconds) == simdjson::SUCCESS;
                }
                break;
            case Field::Attempts: {
                record.attempts = 0;
                const auto kind = NumberType(content, ok);
                if (kind == number_type::signed_integer) {
                    std::int64_t attempts = 0;
                    ok = content.get_int64().get(attempts) == simdjson::SUCCESS;
                    record.attempts = static_cast<int>(attempts);
                } else if (kind == number_type::unsigned_integer) {
                    std::uint64_t attempts = 0;
                    ok = content.get_uint64().get(attempts) == simdjson::SUCCESS;
                    record.attempts = static_cast<int>(attempts);
                }
                break;
            }
            case Field::BlocksSent:
                ok = Count(content, record.blocksSent);
                break;
            case Field::Blocks:
                ok = Count(content, record.blocks);
                break;
            case Field::PartialImage: {
                json_type kind{};
                ok = content.type().get(kind) == simdjson::SUCCESS;
                record.partialImage = false;
                if (ok && kind == json_type::boolean) {
                    ok = content.get_bool().get(record.partialImage) == simdjson::SUCCESS;
                }
                break;
            }
        }
        if (!ok) {
            return notJson();
        }
    }
    // Anything after the object's end is no part of a record line.
    const char* after = nullptr;
    if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS) {
        return notJson();
    }
    if (!ReadResult(result, record.passed, record.refused, error)) {
        return false;
    }
    if (!hasSerial || !hasTime) {
        error = "no serial number or no time";
        return false;
    }
    // Lines of records older than station names carry the host alone, which was the name.
    if (!hasStation) {
        record.station = record.host;
    }
    return true;
}

}  // namespace quillmar
