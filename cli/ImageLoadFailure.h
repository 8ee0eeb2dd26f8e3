#pragma once

#include <string>

#include "image/ImageLoader.h"
#include "settings/Settings.h"

namespace quillmar::cli {

// Why the image at `path` could not be used, for stderr: the window's own text where it has
// one, else what the system said. An image whose form has no key configured
// can only fail as a format error, so a format error also names the missing keys of the
// forms `forms` covers and the file to set them in.
std::string ImageLoadFailure(const std::string& path, const LoadResult& result,
                             const Settings& settings, AcceptedForms forms = AcceptedForms::Both);

}  // namespace quillmar::cli
