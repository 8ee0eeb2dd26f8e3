#pragma once

#include <cstddef>

namespace quillmar {

// Fills `size` bytes at `into` from the system's cryptographic random source; throws
// std::system_error when it gives none.
void FillRandomBytes(void* into, std::size_t size);

}  // namespace quillmar
