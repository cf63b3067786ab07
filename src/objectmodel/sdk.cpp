// The counted start and end of the SDK's process-wide state.
#include "objectmodel/sdk.h"

#include "foundation/memorypool.h"
#include "objectmodel/classid.h"

namespace zyn {

namespace {
int sdkInitCount = 0;
}

bool InitializeSdk() {
    if (sdkInitCount == 0) {
        InitClassRegistry();
        InitMemoryPools();
    }
    ++sdkInitCount;
    return true;
}

void ShutdownSdk() {
    if (sdkInitCount <= 0) {
        return;
    }
    if (--sdkInitCount == 0) {
        ShutdownMemoryPools();
        ShutdownClassRegistry();
    }
}

int GetSdkInitCount() {
    return sdkInitCount;
}

}  // namespace zyn
