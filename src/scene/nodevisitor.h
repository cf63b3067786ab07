// NZynNodeTreeCollector: the base of the visitors that walk a node and its descendants depth first and
// collect the nodes a derived class accepts; NZynScalingChecker: the visitor that lists nodes whose scale
// animation is not 1, negative or not uniform, per default and current take.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/time.h"

namespace zyn {

class NFCurve;
class NZynNode;
class NZynTakeNode;

class NZynNodeTreeCollector {
public:
    NZynNodeTreeCollector() = default;
    NZynNodeTreeCollector(const NZynNodeTreeCollector&) = delete;
    NZynNodeTreeCollector& operator=(const NZynNodeTreeCollector&) = delete;
    virtual ~NZynNodeTreeCollector() = default;

    // A derived class empties its own lists and the accepted list.
    virtual void Clear() = 0;
    // Accepts the node, then its descendants depth first in child order (on an explicit stack). A refusal of
    // memory ends the visit with the refusal noted (see NoteMemoryRefusal), the nodes accepted so far listed;
    // no exception leaves it (nor Collect).
    virtual void Visit(NZynNode* node);
    virtual bool Accept(NZynNode* node) = 0;

    // Stores the root and visits it; the accepted list, appended to (not emptied) by every call.
    NBlockArray<NZynNode*>& Collect(NZynNode* root);
    void ClearAccepted() { accepted.Clear(); }
    NBlockArray<NZynNode*>& GetAccepted() { return accepted; }
    NZynNode* GetRoot() const { return root; }

private:
    NZynNode* root = nullptr;
    NBlockArray<NZynNode*> accepted{16};
};

class NZynScalingChecker : public NZynNodeTreeCollector {
public:
    // Each take is sampled at most this many times (about 4.8 days at 24 samples a second).
    static constexpr long long MaxSamples = 10000000;

    NZynScalingChecker() { ClearAccepted(); }

    void Clear() override;
    // Checks the default take and, when another, the current take; true when the node went to a list.
    bool Accept(NZynNode* node) override;

    void SetSamplingPeriod(NTime period) { samplingPeriod = period; }
    NTime GetSamplingPeriod() const { return samplingPeriod; }
    void SetCheckNonUnit(bool value) { checkNonUnit = value; }
    bool GetCheckNonUnit() const { return checkNonUnit; }
    void SetCheckNegative(bool value) { checkNegative = value; }
    bool GetCheckNegative() const { return checkNegative; }
    void SetCheckNonUniform(bool value) { checkNonUniform = value; }
    bool GetCheckNonUniform() const { return checkNonUniform; }
    void SetTolerance(double value) { tolerance = value; }
    double GetTolerance() const { return tolerance; }

    NBlockArray<NZynNode*>& GetDefaultTakeNonUnitNodes() { return nonUnit[0]; }
    NBlockArray<NZynNode*>& GetCurrentTakeNonUnitNodes() { return nonUnit[1]; }
    NBlockArray<NZynNode*>& GetDefaultTakeNegativeNodes() { return negative[0]; }
    NBlockArray<NZynNode*>& GetCurrentTakeNegativeNodes() { return negative[1]; }
    NBlockArray<NZynNode*>& GetDefaultTakeNonUniformNodes() { return nonUniform[0]; }
    NBlockArray<NZynNode*>& GetCurrentTakeNonUniformNodes() { return nonUniform[1]; }

private:
    enum Code : int { CodeNone = 0, CodeNonUnit = 1, CodeNegative = 2, CodeNonUniform = 3 };

    bool CheckTake(NZynNode* node, NZynTakeNode* take, int which);
    int Classify(NFCurve* const curves[3]) const;
    int TestValues(const double* values, int count) const;

    NTime samplingPeriod{1924423250LL};
    bool checkNonUnit = true;
    NBlockArray<NZynNode*> nonUnit[2] = {NBlockArray<NZynNode*>(16), NBlockArray<NZynNode*>(16)};
    bool checkNegative = true;
    NBlockArray<NZynNode*> negative[2] = {NBlockArray<NZynNode*>(16), NBlockArray<NZynNode*>(16)};
    bool checkNonUniform = true;
    NBlockArray<NZynNode*> nonUniform[2] = {NBlockArray<NZynNode*>(16), NBlockArray<NZynNode*>(16)};
    double tolerance = 2.220446049250313e-16;
};

}  // namespace zyn
