#pragma once

#include <string>

namespace quillmar {

// The commented settings example (packaging/doc/quillmar.ini.example, built in): every key
// with an empty value, each under a comment saying what it holds. Its lines end as this
// system's text files do (CR LF on Windows, where Notepad opens it).
std::string ExampleSettingsText();

}  // namespace quillmar
