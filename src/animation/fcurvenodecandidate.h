// NFCurveNodeCandidateState, the saved candidate state of a curve node, its channels and its following
// layers, and the debug trace routine its Dump writes to.
#pragma once

#include "foundation/time.h"

#include <memory>

namespace zyn {

// Receives one formatted trace line (with its line feed).
using NDebugTraceRecorder = void (*)(const char* line, void* userData);

// Installs the routine that receives trace lines; null (the default) discards them unformatted.
void SetDebugTraceRecorder(NDebugTraceRecorder recorder, void* userData);
// Formats one line and passes it to the installed recorder, if any.
void DebugTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One node's candidate fields with its curve's cache and default value; owns the records of the node's
// first four channels and of its next layer.
class NFCurveNodeCandidateState {
public:
    static constexpr int MaxChannels = 4;

    NFCurveNodeCandidateState() = default;
    // Releases the layer records one after the other, so a long chain does not nest destructors.
    ~NFCurveNodeCandidateState();
    NFCurveNodeCandidateState(const NFCurveNodeCandidateState&) = delete;
    NFCurveNodeCandidateState& operator=(const NFCurveNodeCandidateState&) = delete;

    // Destroys the channel and layer records.
    void ClearLinks();
    // Passes the record's lines, each indented by depth spaces, to DebugTrace: the fields, "mLayerState:"
    // with the layer record at depth + 1, then "mSubStates[i]:" with channel record i at depth + 1.
    void Dump(int depth) const;

    int mSpecificCandidateMethod = 0;
    int mTotalCandidateMethod = 0;
    double mCandidateTotalValue[4] = {};
    NTime mCandidateTotalTime{0};
    double mCandidateSpecificValue = 0.0;
    double mFCurveValue = 0.0;
    NTime mCandidateSpecificTime{0};
    std::unique_ptr<NFCurveNodeCandidateState> mSubStates[MaxChannels];
    std::unique_ptr<NFCurveNodeCandidateState> mLayerState;

private:
    void DumpFields(int depth) const;
};

}  // namespace zyn
