// A stand-in host made current for one test, with its service tables fetched by name as a plug-in does.
#pragma once

#include "host/standinhost.h"

#include <gtest/gtest.h>

namespace hosttest {

template <class T> const T* Service(const char* name) {
    return static_cast<const T*>(zyn::StandInHost::GetGlobalFunc()(name, 0));
}

// A host that is current from its construction on.
struct CurrentHost : zyn::StandInHost {
    CurrentHost() { MakeCurrent(); }
};

class HostTest : public ::testing::Test {
protected:
    zyn::HostScene& scene() { return host.GetScene(); }

    CurrentHost host;
    const zyn::LwItemInfo* items = Service<zyn::LwItemInfo>(zyn::LwItemInfoName);
    const zyn::LwObjectInfo* objects = Service<zyn::LwObjectInfo>(zyn::LwObjectInfoName);
    const zyn::LwChannelInfo* channels = Service<zyn::LwChannelInfo>(zyn::LwChannelInfoName);
    const zyn::LwEnvelopeFunctions* envelopes =
        Service<zyn::LwEnvelopeFunctions>(zyn::LwEnvelopeFunctionsName);
};

} // namespace hosttest
