#include "platform/ReadRegularFile.h"

#include <string>

namespace quillmar {

std::string FileRead::Message(const std::string& path) const {
    if (outcome == Outcome::TooBig) {
        return "cannot read " + path + ": the file is larger than " + std::to_string(limit) +
               " bytes";
    }
    return "cannot open " + path + ": " + reason;
}

}  // namespace quillmar
