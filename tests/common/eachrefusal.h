// Each allocation of a run refused in turn: the calls from 1 to the count of a run without a refusal, each
// alone, then each with every later one (every step-th of them in that mode, where a refusal that lasts ends
// the run soon after it), each under a trace that names it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zyn::zyntest {

// Calls body(call, everyLater) for each refusal; what names the calls in the trace ("allocation", "realloc").
template <typename Body>
void ForEachRefusedCall(long long calls, Body&& body, const char* what = "allocation", long long laterStep = 1) {
    for (const bool everyLater : {false, true}) {
        for (long long call = 1; call <= calls; call += everyLater ? laterStep : 1) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(call) + " of " + std::to_string(calls) +
                         (everyLater ? " and every later one" : ""));
            body(call, everyLater);
        }
    }
}

} // namespace zyn::zyntest
