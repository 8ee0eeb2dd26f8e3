#pragma once

#include <QString>

#include <string_view>

namespace quillmar::ui {

// Turns a filter written as "Description|pattern;pattern|...||" into Qt's "Description
// (pattern pattern);;..." form. A description that already shows its patterns in brackets is
// kept as it is.
QString QtFileFilter(std::string_view filter);

}  // namespace quillmar::ui
