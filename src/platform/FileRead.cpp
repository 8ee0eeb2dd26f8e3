/*
 * Reads a whole file into memory up to a byte limit and words the message when that fails. The
 * bytes are handed over only after a complete read; the earlier returns carry either TooBig or a
 * reason, and Message builds its text from these.
 */
#include "platform/ReadRegularFile.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/RegularFileReader.h"

namespace quillmar {

std::string FileRead::Message(const std::string& path) const {
    if (outcome == Outcome::TooBig) {
        return "cannot read " + path + ": the file is larger than " + std::to_string(limit) +
               " bytes";
    }
    return "cannot open " + path + ": " + reason;
}

FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    result.limit = maxBytes;
    RegularFileReader file;
    result.reason = file.Open(path);
    if (!result.reason.empty()) {
        return result;
    }
    if (file.Size() > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;  // known before reading a byte of it
        return result;
    }
    const auto size = static_cast<std::size_t>(file.Size());

    // Up to one byte past the limit, which tells a file that grew beyond it while being read.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) {
                break;
            }
            // Reached only when the file has grown. With a limit of 100 and a size of 40 the
            // buffer goes from 41 to 82 to 101 bytes; once 101 are full, the loop ends and the
            // file is too big.
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const std::ptrdiff_t got = file.Read(bytes.data() + done, bytes.size() - done, result.reason);
        if (got < 0) {
            return result;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (done > maxBytes) {
        result.outcome = FileRead::Outcome::TooBig;
        return result;
    }
    // Fewer bytes than the size seen at opening would be a partial file, so none are returned.
    if (done < size) {
        result.reason = "the file became shorter while it was read";
        return result;
    }
    bytes.resize(done);
    result.bytes = std::move(bytes);
    result.outcome = FileRead::Outcome::Read;
    return result;
}

}  // namespace quillmar
