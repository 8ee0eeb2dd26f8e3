#pragma once

#include <string>

#include "StationBoard.h"

namespace quillmar::cli {

// The content type of the Prometheus text format.
inline constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// The board's figures in the Prometheus text format, for the tools that watch a line: units by
// the result of their latest run and runs by result, both by station and slot; runs in
// progress; units waiting for the record's database; the time the station has run.
std::string MetricsText(const StationBoard::View& view);

}  // namespace quillmar::cli
