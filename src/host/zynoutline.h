// zynoutline: a short outline of the files a plug-in command writes, read back through the SDK. A scene
// file gives its takes, its node tree (names, attribute kinds, mesh sizes) and the animated channels of each
// take; an LWO2 object file gives the reader's chunks (tag and offset), its layers, surfaces and clips.
#pragma once

#include <ostream>
#include <string>

namespace zyn {

// Outlines one file (".lwo" files as object files, others as scene files); false with a line on err when
// the file does not read.
bool OutlineFile(const std::string& path, std::ostream& out, std::ostream& err);

// The program: `zynoutline FILE...`; answers the exit status (0 when every file read).
int RunZynOutline(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace zyn
