#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// Catalogue data comes from a web server, so none of it may choose a folder to write into or
// a program to run.

// The last path component of a catalogue file name, with '/' and '\' both taken as
// separators; empty when nothing usable is left ("", "dir/", "..").
std::string LastPathComponent(std::string_view name);

// The address a link may open: http and https addresses as given, a bare host ("www.x.com",
// "host:8080/notes") with "http://" in front. nullopt for any other scheme (file:, javascript:,
// mailto: ...), an empty text, or a text with blanks or control characters.
std::optional<std::string> SafeLinkTarget(std::string_view target);

}  // namespace quillmar
