#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>

namespace quillmar::ui {

// What the command line settles before anything touches the window system: --help and
// --version print and end the program, and without a display it ends with a word on
// quillmar-cli instead of failing inside the toolkit. nullopt: go on and open the window.
// `variable` reads the environment.
std::optional<int> RunEarlyCommandLine(std::span<char* const> arguments, std::ostream& out,
                                       std::ostream& errors,
                                       const std::function<const char*(const char*)>& variable);

}  // namespace quillmar::ui
