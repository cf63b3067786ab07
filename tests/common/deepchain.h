// The depth of the node chains that show a pass over a scene needs no stack per level.
#pragma once

#include "common/sanitizer.h"

namespace zyn::zyntest {

// Written on a thread of 256 KiB, a chain this deep is far more than a recursive pass could take. Under the
// address sanitizer a node costs about a hundred times more memory and time, so the chain is 20,000 deep
// there: still beyond what a recursion could hold (a sanitized frame is hundreds of bytes).
#ifdef ZYN_TEST_ASAN
inline constexpr int DeepChainDepth = 20000;
#else
inline constexpr int DeepChainDepth = 100000;
#endif

} // namespace zyn::zyntest
