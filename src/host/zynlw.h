// zynlw: runs commands of a Layout plug-in module (export, import or merge) against the stand-in host,
// as Layout runs it: the host scene from a script, the module loaded with dlopen, its descriptor checked,
// its server activated with the global-service function and local data. Prints the transcripts and the
// result; the exit status is 0 only when the activation answered 0 and every scripted answer was used.
#pragma once

#include <ostream>

namespace zyn {

// The program: `zynlw [--module PATH] [--registry FILE] [--answers FILE] [--host-scene FILE] [--work DIR]
// [--dump FILE] export|import|merge...`. Several commands run one after the other on the same host scene,
// each printing its own transcripts under "== <command>". The module is "zynlw80.p" beside the program
// unless --module names one. Output and messages go to the streams; answers the exit status.
int RunZynlw(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace zyn
