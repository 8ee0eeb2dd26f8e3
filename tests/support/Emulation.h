#pragma once

namespace quillmar::testing {

// Whether the test program runs under Wine rather than on the system it was built for. Some
// behaviour of Wine's own libraries differs from Windows, and a test that cannot show a
// behaviour there says so instead of failing on Wine's account.
bool UnderWine();

}  // namespace quillmar::testing
