// NZynPose: a bind or rest pose, one 4x4 matrix per node name, and its empty property holder
// NZynPoseProperties. A node name appears at most once in a pose, and, in bind poses, with one matrix across
// every bind pose that the scenes of the pose's object manager list. Beside its records each pose keeps the
// index of the first record of every name, so that adding a node costs one look-up per bind pose.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/matrix44.h"
#include "foundation/nstring.h"
#include "objectmodel/propertyhandler.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynPose;

class NZynPoseProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    explicit NZynPoseProperties(NZynPose* owner);

    NZynPose* GetOwner() const { return owner; }
    void ClearOwner();

private:
    ~NZynPoseProperties() override = default;

    NZynPose* owner;
};

class NZynPose : public NZynTakeNodeContainer {
public:
    enum ErrorCode : int { ErrorGeneric = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];
    static constexpr char TypeBind = 'b';
    static constexpr char TypeRest = 'r';
    // Elements of two matrices closer than this are equal.
    static constexpr double MatrixTolerance = 1e-6;

    // Bind ('b') or rest ('r'); no take, no record.
    NZynPose(NZynObjectManager* manager, const char* name, bool bind);
    NZynPose(const NZynPose&) = delete;
    NZynPose& operator=(const NZynPose&) = delete;
    // Runs the holder's destruct step (whether or not PreDestroy did) and destroys it; the records go.
    ~NZynPose() override;

    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindPose; }
    NObject* GetProperties() override { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return NString(type == TypeRest ? "RestPose" : "BindPose"); }
    NStringList GetTypeFlags() const override { return NStringList(); }
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    void CreateTakeNodeCurves(NZynTakeNode* take) override;
    void CreatePropertyHandles();

    // The index of the node's record: the existing one when its matrix equals this one, a new one otherwise;
    // -1 when the name is present with another matrix here or (bind poses) in another bind pose that a scene
    // of the manager lists, for a null name or matrix, or when memory is refused (noted). The local flag takes
    // no part in the comparison.
    int Add(const char* name, const NZynMatrix44* matrix, bool local);
    // Out of range: nothing.
    void Remove(int index);
    int GetCount() const { return records.GetCount(); }
    // The first record of the name (case-sensitive), -1 when none.
    int Find(const char* name) const;
    // The empty text out of range.
    const char* GetNodeName(int index) const;
    // Out of range, an empty name or memory refused (noted): null and nothing changed; null name: the
    // record's name unchanged.
    NString* SetNodeName(int index, const char* name);
    // The identity out of range; read-only, so no caller can change what later calls answer.
    const NZynMatrix44* GetMatrix(int index) const;
    bool IsLocalMatrix(int index) const;
    bool IsBindPose() const { return type == TypeBind; }

    // For every scene of the manager and every pose it lists (of the kind asked for): the pose and the index
    // when it holds the name. True when anything was appended.
    static bool FindPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                              NBlockArray<int>& indices);
    static bool FindBindPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                                  NBlockArray<int>& indices);
    static bool FindRestPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                                  NBlockArray<int>& indices);

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    struct Record {
        NString name;
        NZynMatrix44 matrix;
        bool local;
    };
    // Whether the pose admits the name with the matrix; index: its record of that name or -1.
    bool Check(const char* name, const NZynMatrix44& matrix, int& index) const;
    // The next record after that index holding the name; -1 for none.
    int NextOfName(const char* name, int after) const;
    // The index entry naming the record at that index handed to the next record of its name, or dropped.
    void DropFromIndex(int index);
    // kind: 0 any, 1 bind poses, 2 rest poses.
    static bool FindNodes(NZynObjectManager* manager, const char* name, int kind,
                          NBlockArray<NZynPose*>& poses, NBlockArray<int>& indices);

    NZynPoseProperties* properties = nullptr;
    NError error{ErrorTexts, ErrorCount};
    char type;
    NBlockArray<Record*> records{16};
    // Looks names up without making a string of them.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> firstIndex;
};

}  // namespace zyn
