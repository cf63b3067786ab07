// The scene work that the text motion-capture readers and writers share: bulk key fills that grow as frames
// arrive, the import filters, the reference node and the take information of a read, and a limb node made
// for a joint or segment; the clean-up of a read that failed.
#pragma once

#include <vector>

#include "animation/fcurve.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

namespace zyn {

class NMotionFile;
class NStreamOptionsMotion;

// The rotation limits a read gives a joint or segment (degrees, X, Y, Z).
inline const NZynVector4 JointRotationMinimum(-180, -150, -150, 0);
inline const NZynVector4 JointRotationMaximum(180, 150, 150, 0);

// The take's transform curves in the order translation X, Y, Z, rotation X, Y, Z, scaling X, Y, Z: the first
// count (6 or 9) of them, null where the take has none. False when one of them is missing: a node's take
// always has them unless memory was refused to its tree (or to the take, null).
bool GetTransformCurves(NZynTakeNode* take, NFCurve** curves, int count);

// Opens a bulk fill on the curve (null is skipped) and reserves the keys of the header's count, but no more
// than room, the frame lines the rest of the file can hold: a header that claims more frames than the file
// holds costs no memory, and a sound file gets all its keys in one allocation.
void BeginMotionKeys(NFCurve* curve, int count, int room);
// Key index at time t: cubic, automatic tangents, weights 1/3, the value as a float; the keys grow (to at
// most count) when index is past the room reserved. False when the room for the key could not be made.
bool SetMotionKey(NFCurve* curve, int index, int count, NTime time, double value);
// Closes the bulk fill with n keys.
void EndMotionKeys(NFCurve* curve, int n);

// The import filters of the animation settings: the constant key reducer on the translation curves (null
// skips them), the rotation filter on the three rotation curves, then the reducer on those. False, with the
// refusal noted (NoteMemoryRefusal), when memory stopped a filter part way: the read must not go on.
bool FilterMotionCurves(NFCurve* const* translation, NFCurve* const* rotation);

// The node's own limits to change, for a read; null, with the refusal noted, when memory is refused to them
// (the node then reads as the shared defaults, which are not to be set).
NZynNodeLimits* OwnLimits(NZynNode* node);
// The node just made with the attribute just made attached; when memory refused the attribute (null) or the
// node cannot take it whole, both are destroyed and null answered.
NZynNode* WithNewAttribute(NZynObjectManager* manager, NZynNode* node, NZynNodeAttribute* attribute);
// A node named name (kept whole) with a LimbNode skeleton attribute; null when memory is short (no node
// is left without its attribute).
NZynNode* CreateLimbNode(NZynObjectManager* manager, const char* name);
// CreateLimbNode for a read: null, with the refusal noted (NoteMemoryRefusal), when the node cannot be made,
// a shortage that the read answers with code 7 rather than go on without the node.
NZynNode* MakeLimbNode(NZynObjectManager* manager, const char* name);
// Hangs a node just made, and in no scene yet, under the parent. A node just made closes no cycle, so a
// refusal is a shortage: the node goes with its subtree and the answer is false, the refusal noted.
bool AttachNewNode(NZynObjectManager* manager, NZynNode* parent, NZynNode* child);
// Sets found to the child named name (below parent at any depth when recursive), or null when there is none.
// A search that memory cut short has not looked everywhere: rather than answer "none", which would make a
// second node of that name or skip a check, it answers false (the refusal noted) for the read or write to
// answer with a shortage.
bool FindChildWhole(NZynNode* parent, const char* name, bool recursive, NZynNode*& found);

// Hangs the reference node under the scene's root (keep) or moves its children there and destroys it; the
// node that the skeleton's roots now hang under. Null when the root refuses a node for want of memory (the
// read's clean-up takes what reached the root).
NZynNode* PlaceReferenceNode(NZynObjectManager* manager, NZynScene* scene, NZynNode* reference, bool keep);

// The take name of a read: the file name without folder or extension.
NString MotionTakeName(const NString& path);

// Stores the take's information (local and reference spans from the start time over count - 1 periods) and
// makes the take current. False, the take left as it was, when memory is refused to the information of a
// take that objects of the scene have.
bool StoreMotionTake(NZynScene* scene, const NString& takeName, const NStreamOptionsMotion& options);

// Rows 0 to 2 of m divided by their lengths, translation and column 3 copied: the matrix without its scaling.
void NormalizeAxesKeepTranslation(double* d, const double* m);

// True while the file read has not been stopped by an over-long line.
bool MotionFileSound(const NMotionFile& file);

// The nodes a read has made, destroyed with their subtrees (nodes in order, then top) when the read ends
// without keeping them: a failed read, or one that a memory shortage ended, leaves the caller's scene and the
// manager as they were.
class NMadeNodes {
public:
    explicit NMadeNodes(NZynObjectManager* manager) : manager(manager) {}
    NMadeNodes(const NMadeNodes&) = delete;
    NMadeNodes& operator=(const NMadeNodes&) = delete;
    ~NMadeNodes();

    std::vector<NZynNode*> nodes;
    NZynNode* top = nullptr;
    bool kept = false;

private:
    NZynObjectManager* manager;
};

} // namespace zyn
