#include <nlohmann/json.hpp>

#include "record/UnitId.h"
#include "record/UnitSpool.h"

namespace quillmar {

// The record line as ParseRecordLine reads it, and the unit id beside it. The line is parsed
// twice: builds without simdjson read a backlog at the JSON library's pace anyway.
std::optional<SpooledUnit> ParseSpoolLine(std::string_view line, std::string& error) {
    std::optional<UnitRecord> record = ParseRecordLine(line, error);
    if (!record) {
        return std::nullopt;
    }
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    const auto id = parsed.find("unitId");
    if (id == parsed.end() || !id->is_string() || !IsUnitId(id->get<std::string>())) {
        error = "no unit id";
        return std::nullopt;
    }
    return SpooledUnit{id->get<std::string>(), std::move(*record)};
}

}  // namespace quillmar
