// NZynCharacter: a full-body character of the scene: 191 links onto scene nodes, an input (an actor or
// another character), the control set, solver parameters and property holder it owns. Every link that holds
// a node is registered on that node, which empties the link's object when it is destroyed.
#pragma once

#include "character/characterlink.h"
#include "character/characterlinktable.h"
#include "character/characterparameters.h"
#include "character/controlset.h"
#include "foundation/error.h"
#include "scene/linkreferrer.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynCharacterProperties;

class NZynCharacter : public NZynTakeNodeContainer, public NZynLinkReferrer {
public:
    enum ErrorCode : int { ErrorInternal = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];
    // Input types that take an object; any other value is stored without one.
    enum InputType : int {
        InputTypeActor = 0,
        InputTypeCharacter = 1,
        InputTypeNone = 4,
    };

    // The name is the full name, used as it stands. Input type 4, no input, default links, an empty owned
    // control set, parameters at their defaults, the property holder loaded from them and the "Default" take
    // with a curve node per animatable property.
    NZynCharacter(NZynObjectManager* manager, const char* name);
    NZynCharacter(const NZynCharacter&) = delete;
    // Names, input, the links set in the other (property updated), the parameters by name (modes through
    // the rows' kinds) and the other's control-set type, set links, set effectors and pivot 1. Values that
    // live only in the property holder, takes and curves are not copied.
    NZynCharacter& operator=(const NZynCharacter& other);
    // The attached property handles given back to the manager (a character with handles goes before its
    // manager), the property holder destroyed, every back-reference of the links and the control set
    // removed, then the takes.
    ~NZynCharacter() override;

    // Disconnects the holder's properties (a link property letting go of a node's holder empties the link's
    // object) and removes every back-reference the character and its control set registered.
    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindCharacter; }
    // The property holder (null only when memory was short at construction).
    NObject* GetProperties() override;
    NZynCharacterProperties* GetCharacterProperties() const { return properties; }
    // Every property of the holder, in its list order.
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override;
    NStringList GetTypeFlags() const override;
    // A curve node for every animatable property of the holder, in list order.
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // A handle, made by the object manager and owned by the holder, for every holder property that has none
    // on this character yet.
    void CreatePropertyHandles();

    // ---- Input ----
    // The type is stored whatever it is; the object is kept only when it fits the type (an actor for 0,
    // another character for 1), else none.
    void SetInput(int type, NZynNamedObject* object);
    int GetInputType() const { return inputType; }
    // The stored object when it still fits the stored type, else null.
    NZynNamedObject* GetInputObject() const;

    // ---- Links (ids 0 to 190) ----
    // False outside the ids. Moves the back-reference to the new node; with updateProperty the link
    // property holds the node's property holder (or is emptied).
    bool SetLink(int id, const NZynCharacterLink& link, bool updateProperty);
    // False outside the ids or for an unset link (out untouched); out may be null.
    bool GetLink(int id, NZynCharacterLink* out) const;
    // The link record itself (its link property included); null outside the ids.
    const NZynCharacterLink* GetLinkRecord(int id) const;

    NZynControlSet& GetControlSet() { return controlSet; }
    const NZynControlSet& GetControlSet() const { return controlSet; }
    NZynCharacterParameters& GetParameters() { return parameters; }
    const NZynCharacterParameters& GetParameters() const { return parameters; }

    NError& GetError() { return error; }

    // The node is being destroyed: the link (kind 0) or control-set slot (kinds 1 to 3) lets go of it.
    void ClearLinkSlot(NZynNode* node, int kind, int index, int subIndex) override;

private:
    friend class NZynCharacterProperties;

    // The holder gives each link its property once, at construction.
    void SetLinkProperty(int id, NPropertyObjectList* property) { links[id].linkProperty = property; }
    static bool InputFits(int type, const NZynNamedObject* object, const NZynCharacter* self);
    // Input none and type 4, every link unregistered and reset, the control set cleared.
    void Reset();

    NError error{ErrorTexts, ErrorCount};
    int inputType = InputTypeNone;
    NZynNamedObject* inputObject = nullptr;
    NZynCharacterLink links[CharacterLinkIdCount];
    NZynControlSet controlSet{this};
    NZynCharacterParameters parameters;
    NZynCharacterProperties* properties = nullptr;
};

}  // namespace zyn
