// Run-time class identity of the object model: the class-id record of every class, the process-wide class
// registry that numbers the classes and keeps one class filter plug per class, and the start-up list from
// which every class is registered.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace zyn {

class NClassIdFilter;
class NObject;
class NPlug;
class NTakeNodeContainerInterface;
class NZynProperty;
class NZynPropertyHandler;
struct NPlugChain;

// Which event and notification functions a class leaves as the object model defines them: the value paths
// skip or call directly what a class is known to keep, and take the general path for everything else.
// The value events are NPlug's own (the sender's listeners or its owner) or NObject's (also the owner
// entity).
constexpr std::uint32_t ClassKeepsPlugValueEvents = 0x1;
constexpr std::uint32_t ClassKeepsObjectValueEvents = 0x2;
// The property handler's PropertyValueChanged and GetTakeNodeContainer.
constexpr std::uint32_t ClassKeepsHandlerNotification = 0x4;

// One static record per class. Records are constant-initialised (no code runs before registration), and
// registration writes the class index into the index holder.
struct NClassIdRecord {
    // The class's static index variable; 0 until the class is registered.
    int* indexHolder;
    // The base class's record; null for NPlug.
    NClassIdRecord* parent;
    const char* className;
    // The class's filter plug while the registry holds the class; null before and after.
    NClassIdFilter* typeFilter;
    // The class's own type, and the Class-Keeps bits of what it keeps; null and 0 for a record without a
    // class of its own.
    const std::type_info* type = nullptr;
    std::uint32_t keptFunctions = 0;
};

namespace zyn_classid_detail {
// Declared only: deduce the class that declares the member a class's name finds. Overload sets without the
// signature (a hiding declaration) and inaccessible members fail, and count as not kept.
template <class C>
C* ValueEventClass(bool (C::*)(const NPlugChain*, int, NPlug*, const void*, const void*, const void*));
template <class C> C* ValueChangedClass(void (C::*)(NZynProperty*));
template <class C> C* ContainerClass(NTakeNodeContainerInterface* (C::*)());
} // namespace zyn_classid_detail

// The Class-Keeps bits of a class, found from the classes that declare the functions it has.
template <class Class> constexpr std::uint32_t KeptFunctionsOf() {
    using namespace zyn_classid_detail;
    std::uint32_t kept = 0;
    if constexpr (requires { ValueEventClass(&Class::SendValueEvent); }) {
        using Declaring = std::remove_pointer_t<decltype(ValueEventClass(&Class::SendValueEvent))>;
        if constexpr (std::is_same_v<Declaring, NPlug>) {
            kept |= ClassKeepsPlugValueEvents;
        } else if constexpr (std::is_same_v<Declaring, NObject>) {
            kept |= ClassKeepsObjectValueEvents;
        }
    }
    if constexpr (requires {
                      ValueChangedClass(&Class::PropertyValueChanged);
                      ContainerClass(&Class::GetTakeNodeContainer);
                  }) {
        using Changed = std::remove_pointer_t<decltype(ValueChangedClass(&Class::PropertyValueChanged))>;
        using Container = std::remove_pointer_t<decltype(ContainerClass(&Class::GetTakeNodeContainer))>;
        if constexpr (std::is_same_v<Changed, NZynPropertyHandler> &&
                      std::is_same_v<Container, NZynPropertyHandler>) {
            kept |= ClassKeepsHandlerNotification;
        }
    }
    return kept;
}

// Class index of "no class" and of the any-class filter.
constexpr int NoClassIndex = -1;
// Preset indices of the two root classes; every other class takes the next free index from 3 upward.
constexpr int ObjectClassIndex = 1;
constexpr int PlugClassIndex = 2;

// Registers a record under presetIndex, or under the next free index when presetIndex is -1, writes the index
// into the record's index holder, makes the class's filter plug and answers the index. Names are not checked
// for duplicates.
int RegisterClassId(NClassIdRecord* record, int presetIndex);
// The index registered under a name, compared without regard to ASCII letter case; 0 for an unknown name.
int FindClassIndexByName(const char* name);
// The record of a class index (the "None" record for -1), or null.
NClassIdRecord* GetClassIdRecord(int index);
// The filter plug of a class index (the any-class filter for -1), or null when the index has no record.
NClassIdFilter* GetClassIdFilter(int index);
// Takes the next free class index (after filling the registry when needed) for a name without record or
// filter and answers it.
int RegisterClassName(const char* name);
// id unchanged, except -1, which takes the next value of a counter that starts at 3.
int GetUniqueId(int id);

// Counted start and end of the registry. The first start registers every class of the start-up list (when the
// registry is not already filled); the last end deletes the filter plugs and the tables. After an end, the
// next use registers the list again, in the same order, so every class gets its former index back. No plug
// may outlive the last end: plugs hold their class filters.
void InitClassRegistry();
void ShutdownClassRegistry();

// The start-up list. Classes are registered only from here, never from static initialisers, so the indices do
// not depend on link order: the object model's own classes first (NPlug 2, NObject 1, then 3 upward in the
// order of RegisterObjectModelClasses), then each added registrar in the order in which it was added.
//
// A higher layer writes one registrar function that calls RegisterClassId (record, -1) for each of its
// classes in a fixed order, and calls AddClassRegistrar with it from its own start function, before it
// creates any object. When the registry is already filled, the registrar runs at once; it runs again, in its
// place in the list, whenever the registry is filled anew. Adding the same registrar twice changes nothing.
using NClassRegistrar = void (*)();
void AddClassRegistrar(NClassRegistrar registrar);
// Fills the registry from the start-up list unless it is filled or being filled. Every registry query calls
// it, so the first use of a class fills the registry on its own (on one thread).
void EnsureClassRegistry();
// Registers the object model's own classes; defined beside the list of those classes.
void RegisterObjectModelClasses();

// Declares the identity members of a class derived from NPlug. The class's record and index variable are
// static members; ClassIndex() answers the index, filling the registry first when needed.
#define ZYN_DECLARE_CLASS_ID()                                                                               \
public:                                                                                                      \
    static int classIdIndex;                                                                                 \
    static NClassIdRecord classIdRecord;                                                                     \
    static int ClassIndex();                                                                                 \
    NClassIdRecord* GetClassIdRecord() const override;

// Defines the identity members declared by ZYN_DECLARE_CLASS_ID; Parent is the base class.
#define ZYN_DEFINE_CLASS_ID(Class, Parent)                                                                   \
    int Class::classIdIndex = 0;                                                                             \
    NClassIdRecord Class::classIdRecord{&Class::classIdIndex, &Parent::classIdRecord, #Class, nullptr,       \
                                        &typeid(Class),       KeptFunctionsOf<Class>()};                     \
    int Class::ClassIndex() {                                                                                \
        EnsureClassRegistry();                                                                               \
        return classIdIndex;                                                                                 \
    }                                                                                                        \
    NClassIdRecord* Class::GetClassIdRecord() const {                                                        \
        return &classIdRecord;                                                                               \
    }

}  // namespace zyn
