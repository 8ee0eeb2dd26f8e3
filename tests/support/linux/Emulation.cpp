/*
 * Answers the Wine question on Linux with a constant no.
 */
#include "support/Emulation.h"

namespace quillmar::testing {

bool UnderWine() {
    return false;
}

}  // namespace quillmar::testing
