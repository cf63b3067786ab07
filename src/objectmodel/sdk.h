// The counted start and end of the SDK's process-wide state: the class registry and the memory pools.
#pragma once

namespace zyn {

// Adds one count; the first count starts the class registry, then the memory pools. Answers true.
bool InitializeSdk();
// Drops one count; the last count ends the memory pools, then the class registry. Without a count, nothing.
void ShutdownSdk();
// The number of InitializeSdk calls not yet matched by ShutdownSdk.
int GetSdkInitCount();

}  // namespace zyn
