#include "platform/RandomBytes.h"

#include <windows.h>
// CNG needs the Windows types above it.
#include <bcrypt.h>

#include <limits>
#include <system_error>

namespace quillmar {

void FillRandomBytes(void* into, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(
            size < std::numeric_limits<ULONG>::max() ? size : std::numeric_limits<ULONG>::max());
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            throw std::system_error(static_cast<int>(status), std::system_category(),
                                    "cannot read random bytes");
        }
        bytes += piece;
        size -= piece;
    }
}

}  // namespace quillmar
