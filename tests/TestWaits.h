// How long a test waits for the event it needs before it takes it for lost.
#pragma once

namespace terrova::test {

// Far past what any event takes on a loaded machine: only a hung test waits this long.
inline constexpr int kHangMs = 120000;

}  // namespace terrova::test
