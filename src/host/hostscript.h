// HostScript: builds a stand-in host scene from a script of Layout commands, one a line. Beside every
// command the host evaluates, the script knows directives for what commands cannot set, each acting on the
// selected item (a value directive sets the channel's key at time 0):
//   SelectByName object|light|camera|bone <name>
//   Position x y z | Rotation h p b (degrees) | Scale x y z
//   Channel <group> <name> <envelope type>          (a channel in a sub-group of the item's channels)
//   Key <channel> <time> <value> [shape tension continuity bias p0 p1 p2 p3]
//   Behaviour <channel> <pre> <post>
//   (a channel named by Key or Behaviour is the item's own, else the first of that name in its sub-groups)
//   LightType n | LightColor r g b | LightIntensity v | ConeAngle <radius> <edge> (degrees) | Ambient r g b
//   Zoom v | BoneStrength v | BoneFalloff n | BoneFlags n | BoneLimits inner outer | BoneSource <object>
//   Surface <surface> <channel> <values...>     (a surface of the selected object's file)
//   SurfaceImage <surface> <image> <projection> [uvmap]
//   Image <name> <width> <height>               (a generated TIFF in the work folder, loaded)
//   Object <name> / Layer [name] / Point x y z / Polygon <surface> <indices...> /
//   Map <type> <name> point <index> <values...> / Map <type> <name> polygon <polygon> <point> <values...> /
//   EndObject                                   (written as an LWO2 file in the work folder and loaded)
// Names holding blanks are written in double quotes in directives; a command's name is the rest of its line.
// Blank lines and lines starting with '#' are skipped. An error stops the script, naming the line.
#pragma once

#include <string>
#include <string_view>

#include "host/hostscene.h"

namespace zyn {

class HostScript {
public:
    // Runs the script; files go to workFolder (an existing folder). False with "line N: reason".
    static bool Run(HostScene& scene, std::string_view text, const std::string& workFolder,
                    std::string& error);
};

} // namespace zyn
