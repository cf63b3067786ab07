// The "CameraAndLens" block of a version-5 camera: every value of its four fields, in file order, with the
// camera setting it carries. The reader and the version-5 writer walk this one table.
#pragma once

#include "attributes/camera.h"

namespace zyn {

// Each row ties one stored value to a camera setting through a pair of functions that pass it as a
// double, so a single loop can carry switches, integers and reals alike. The field name and
// position say where the value sits, and the kind says what the double stands for. Row order is
// file order, so moving or inserting a row changes the layout that is read and written.
struct NZynCameraLensValue {
    enum Kind : int { KindBool, KindInt, KindDouble };
    // The field and the value's position in it.
    const char* field;
    // Starts again at 0 with each field: DepthOfField has 0 to 3, Antialiasing and OverSampling 0
    // to 2, UseOverSamplingTime only 0.
    int position;
    Kind kind;
    // A plain function pointer, which works because the table's lambdas capture nothing and get
    // the camera as an argument.
    void (*set)(NZynCamera& camera, double value);
    double (*get)(const NZynCamera& camera);
};

inline constexpr char CameraAndLensField[] = "CameraAndLens";

// Switches take any nonzero value as on and give back 1.0 or 0.0, so 2.0 comes back as 1.0.
// Integer rows drop the fraction, 2.7 becoming 2, and need a value within the range of int.
// UseOverSamplingTime is an integer row despite its name, so its value is not reduced to 0 or 1
// here.
inline const NZynCameraLensValue CameraLensValues[] = {
    {"DepthOfField", 0, NZynCameraLensValue::KindBool,
     [](NZynCamera& c, double v) { c.SetUseDepthOfField(v != 0.0); },
     [](const NZynCamera& c) { return c.GetUseDepthOfField() ? 1.0 : 0.0; }},
    {"DepthOfField", 1, NZynCameraLensValue::KindInt,
     [](NZynCamera& c, double v) { c.SetFocusSource(static_cast<int>(v)); },
     [](const NZynCamera& c) { return static_cast<double>(c.GetFocusSource()); }},
    {"DepthOfField", 2, NZynCameraLensValue::KindDouble, [](NZynCamera& c, double v) { c.SetFocusAngle(v); },
     [](const NZynCamera& c) { return c.GetFocusAngle(); }},
    {"DepthOfField", 3, NZynCameraLensValue::KindDouble,
     [](NZynCamera& c, double v) { c.SetFocusDistance(v); },
     [](const NZynCamera& c) { return c.GetFocusDistance(); }},
    {"Antialiasing", 0, NZynCameraLensValue::KindBool,
     [](NZynCamera& c, double v) { c.SetUseAntialiasing(v != 0.0); },
     [](const NZynCamera& c) { return c.GetUseAntialiasing() ? 1.0 : 0.0; }},
    {"Antialiasing", 1, NZynCameraLensValue::KindInt,
     [](NZynCamera& c, double v) { c.SetAntialiasingMethod(static_cast<int>(v)); },
     [](const NZynCamera& c) { return static_cast<double>(c.GetAntialiasingMethod()); }},
    {"Antialiasing", 2, NZynCameraLensValue::KindDouble,
     [](NZynCamera& c, double v) { c.SetAntialiasingIntensity(v); },
     [](const NZynCamera& c) { return c.GetAntialiasingIntensity(); }},
    {"OverSampling", 0, NZynCameraLensValue::KindInt,
     [](NZynCamera& c, double v) { c.SetFrameSamplingCount(static_cast<int>(v)); },
     [](const NZynCamera& c) { return static_cast<double>(c.GetFrameSamplingCount()); }},
    {"OverSampling", 1, NZynCameraLensValue::KindInt,
     [](NZynCamera& c, double v) { c.SetFrameSamplingType(static_cast<int>(v)); },
     [](const NZynCamera& c) { return static_cast<double>(c.GetFrameSamplingType()); }},
    {"OverSampling", 2, NZynCameraLensValue::KindBool,
     [](NZynCamera& c, double v) { c.SetUseAccumulationBuffer(v != 0.0); },
     [](const NZynCamera& c) { return c.GetUseAccumulationBuffer() ? 1.0 : 0.0; }},
    {"UseOverSamplingTime", 0, NZynCameraLensValue::KindInt,
     [](NZynCamera& c, double v) { c.SetUseOverSamplingTime(static_cast<int>(v)); },
     [](const NZynCamera& c) { return static_cast<double>(c.GetUseOverSamplingTime()); }},
};

} // namespace zyn
