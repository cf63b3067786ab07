// The Layout commands that the stand-in host evaluates: one line, the first word the command, ids in hex,
// numbers in the "C" conventions, a name argument the rest of the line after one blank. A line with an
// unknown command, a bad argument, or a CR, LF or NUL in it fails whole: nothing of it is applied.
#pragma once

#include <string>
#include <string_view>

#include "host/hostscene.h"

namespace zyn {

// The first selected item, which must be of the type unless type is -1; null with the reason otherwise.
HostItem* SelectedItem(HostScene& scene, int type, std::string& error);

// Runs one command line on the scene; false with the reason on failure.
bool EvaluateHostCommand(HostScene& scene, std::string_view line, std::string& error);

// Loads an LWO2 file: one object item a layer, named by the file's base name for a one-layer file and
// "base:layer" for several (an unnamed layer is "Layer" and its number + 1), numbered on a clash; points,
// polygons, surfaces, maps, and the stills of its clips into the image list. A file that does not read
// makes no item. The first item made is selected.
bool LoadHostObject(HostScene& scene, const std::string& path, std::string& error);

} // namespace zyn
