#include "platform/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace quillmar {

void FillRandomBytes(void* into, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = ::getrandom(bytes + got, size - got, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot read random bytes");
        }
        got += static_cast<std::size_t>(count);
    }
}

}  // namespace quillmar
