#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// Makes the file `path`, which must not exist yet, holding `bytes`, together with the folders
// missing on the way to it. Whatever is already there under that name (a file, a link, also
// one that leads nowhere, a folder, a pipe) is never opened, followed or replaced: it makes
// the call fail and is left as it was. On Linux the file is its owner's alone (mode 0600, as
// the umask allows) and so is each folder made (0700); on Windows both take the access
// rights their folder passes on. The bytes are on disk when it returns; a write that fails
// takes the new file away again.
//
// Returns why it failed ("a folder is in its place", "Permission denied"), without the path.
std::optional<std::string> CreateNewFile(const std::string& path, std::string_view bytes);

}  // namespace quillmar
