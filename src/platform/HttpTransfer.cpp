#include "platform/HttpTransfer.h"

namespace quillmar {

std::string TransferSubject(const std::string& url) {
    return url.empty() ? std::string("(no address)") : url;
}

std::string TooLargeText(const std::string& url, std::uint64_t limit) {
    return TransferSubject(url) + ": the answer is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace quillmar
