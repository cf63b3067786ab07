// NZynGobo: the image a light projects: a named object with the image's path and three draw-component flags.
// It has no takes and no property holder; its full name carries the prefix "Video::".
#pragma once

#include "foundation/nstring.h"
#include "scene/namedobject.h"

namespace zyn {

class NZynGobo : public NZynNamedObject {
public:
    // The name as given; an empty path, the three flags false.
    NZynGobo(NZynObjectManager* manager, const char* name) : NZynNamedObject(manager, name) {}

    int GetObjectKind() const override { return ObjectKindGobo; }

    // Plain assignment (a null text gives the invalid text, reading as empty); always true.
    bool SetPath(const char* text) {
        path = text;
        return true;
    }
    const char* GetPath() const { return path; }
    void SetDrawComponent1(bool value) { drawComponents[0] = value; }
    void SetDrawComponent2(bool value) { drawComponents[1] = value; }
    void SetDrawComponent3(bool value) { drawComponents[2] = value; }
    bool GetDrawComponent1() const { return drawComponents[0]; }
    bool GetDrawComponent2() const { return drawComponents[1]; }
    bool GetDrawComponent3() const { return drawComponents[2]; }

    // Paths equal byte by byte and the three flags equal; the names are not compared.
    bool operator==(const NZynGobo& other) const {
        return path == other.path && drawComponents[0] == other.drawComponents[0] &&
               drawComponents[1] == other.drawComponents[1] && drawComponents[2] == other.drawComponents[2];
    }
    bool operator!=(const NZynGobo& other) const { return !(*this == other); }

private:
    NString path;
    bool drawComponents[3] = {false, false, false};
};

}  // namespace zyn
