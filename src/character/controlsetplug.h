// NZynControlSetPlug: a control set as a scene object of its own: a take-node container whose property holder
// carries the set's type and use-axis flag and one object-list property per named link and per effector,
// connected to the property holders of the nodes concerned.
#pragma once

#include "character/characterlinktable.h"
#include "character/controlset.h"
#include "foundation/error.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NPropertyObjectList;
class NZynControlSetPlug;

// The type a control set declares; no value has a name of its own.
enum NZynControlSetType : int {
    ControlSetTypeNone = 0,
};

class NZynControlSetPlugProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    // Class-filter values of the link and the effector lists.
    static constexpr int LinkListFilterValue = 1;
    static constexpr int EffectorListFilterValue = 15;
    // "UseAxis", "ControlSetType", the 187 named links, the 44 effectors.
    static constexpr int DeclaredPropertyCount = 2 + CharacterLinkIdCount - 4 + ControlSetEffectorCount;

    // "UseAxis" true, "ControlSetType" 0; the link lists in id order named by the bare link name, then the
    // effector lists.
    explicit NZynControlSetPlugProperties(NZynControlSetPlug* owner);

    NZynControlSetPlug* GetOwner() const { return owner; }
    // The plug lets go before destroying the holder, whose destroy may wait for a lock.
    void ClearOwner() { owner = nullptr; }

    // The list of a link id (null for the ids without a name or outside 0 to 190) or of an effector.
    NPropertyObjectList* GetLinkList(int id) const;
    NPropertyObjectList* GetEffectorList(int index) const;
    // The link id or effector index a list carries; -1 for any other property.
    int GetLinkIdOf(const NProperty* property) const;
    int GetEffectorIndexOf(const NProperty* property) const;

    bool GetUseAxis() { return useAxisValue; }
    void SetUseAxis(bool value) { useAxisValue = value; }
    NZynControlSetType GetControlSetType() { return typeValue; }
    void SetControlSetType(NZynControlSetType value) { typeValue = value; }

    NTypedProperty<bool> useAxis;
    NTypedProperty<NZynControlSetType> controlSetType;

private:
    NZynControlSetPlug* owner;
    bool useAxisValue = true;
    NZynControlSetType typeValue = ControlSetTypeNone;
    NPropertyObjectList* linkLists[CharacterLinkIdCount] = {};
    NPropertyObjectList* effectorLists[ControlSetEffectorCount] = {};
};

class NZynControlSetPlug : public NZynTakeNodeContainer {
public:
    enum ErrorCode : int { ErrorGeneric = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    // The name is the full name as it stands; the holder and the "Default" take are made here.
    NZynControlSetPlug(NZynObjectManager* manager, const char* name);
    NZynControlSetPlug(const NZynControlSetPlug&) = delete;
    NZynControlSetPlug& operator=(const NZynControlSetPlug&) = delete;
    ~NZynControlSetPlug() override;

    // Disconnects the holder from every object.
    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindControlSetPlug; }
    NObject* GetProperties() override { return properties; }
    NZynControlSetPlugProperties* GetPlugProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return NString("ControlSetPlug"); }
    NStringList GetTypeFlags() const override;
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // A handle for every holder property that has none yet.
    void CreatePropertyHandles();

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    NError error{ErrorTexts, ErrorCount};
    NZynControlSetPlugProperties* properties = nullptr;
};

}  // namespace zyn
