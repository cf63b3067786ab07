// A stand-in host made current for one test, with its service tables fetched by name as a plug-in does.
#pragma once

#include "host/standinhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// An object of the file /objects/<name>.lwo with the points given (four at least), the triangles (0, 1, 2)
// and (0, 2, 3) of surface "Wood", and a UV map "UVs" holding (0.25 p, 1 - 0.125 p) at points 0 to 3.
inline zyn::HostObject& UvSquareObject(zyn::HostScene& s, const std::string& name,
                                       const std::vector<std::vector<float>>& points) {
    zyn::LwItemId id = s.AddItem(zyn::LwItemObject, name);
    zyn::HostObject& o = *s.GetItem(id)->object;
    o.fileName = "/objects/" + name + ".lwo";
    for (const auto& p : points) {
        o.AddPoint(p[0], p[1], p[2]);
    }
    const uint32_t a[] = {0, 1, 2};
    const uint32_t b[] = {0, 2, 3};
    o.AddPolygon(zyn::LwPolyFace, a, 3, "Wood");
    o.AddPolygon(zyn::LwPolyFace, b, 3, "Wood");
    zyn::HostVMap& uv = s.AddMap(o, zyn::LwMapUV, "UVs", 2);
    for (uint32_t p = 0; p < 4; ++p) {
        const float value[2] = {0.25f * float(p), 1 - 0.125f * float(p)};
        o.SetPointValue(uv, p, value);
    }
    return o;
}

} // namespace hosttest
