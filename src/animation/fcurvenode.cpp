// NFCurveNode: names, children, lookup, curves, flags, change events, cloning and copying.
#include "animation/fcurvenode.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zyn {

// The registrations in one array; each also has a serial, so that a delivery can tell a callback removed
// (or re-added) during it from one still registered.
struct NFCurveNode::EventRecord {
    struct Registration {
        NFCurveNodeCallback callback;
        void* userData;
        // Taken from nextSerial, so the same callback and user data added twice give two
        // registrations that can be told apart.
        std::uint64_t serial;
        bool operator==(const Registration& other) const { return serial == other.serial; }
    };
    // The index of the registration with the serial, or -1.
    int FindSerial(std::uint64_t serial) const {
        for (int i = 0; i < registrations.GetCount(); ++i) {
            if (registrations[i].serial == serial) {
                return i;
            }
        }
        return -1;
    }

    // Gathers the kinds and the count of events not yet delivered; FireEvent and SetEventDelivery
    // reset it after a delivery.
    NFCurveNodeEvent event;
    NFCurveRegistrationList<Registration> registrations;
    std::uint64_t nextSerial = 1;
    bool deliveryEnabled = true;
    // The number of DeliverEvent calls now running on this record, nested ones included. While it
    // is above zero the record must stay in place, because those calls hold a reference to it.
    int delivering = 0;
    // Set when the record should go but a delivery is running; the sender drops it once delivering
    // is back to zero.
    bool destroyPending = false;
};

namespace {

// Where the event record lies behind the extras in their block.
template <class Extras, class Record> constexpr std::size_t EventRoomOffset() {
    // Rounds the size of the extras up to the next multiple of the record's alignment: 44 bytes
    // with an alignment of 8 give (44 + 7) / 8 * 8 = 48.
    return (sizeof(Extras) + alignof(Record) - 1) / alignof(Record) * alignof(Record);
}

} // namespace

NFCurveNode::Extras::Extras() = default;

NFCurveNode::Extras::~Extras() {
    DropEvents();
}

// Takes the extras and, if asked, raw room for an event record in a single allocation. The record
// itself is not built here; MakeEvents constructs it in that room when the first callback needs
// it.
NFCurveNode::Extras* NFCurveNode::Extras::Make(bool withEventRoom) {
    static_assert(alignof(EventRecord) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the block's alignment suits both");
    const std::size_t size =
        withEventRoom ? EventRoomOffset<Extras, EventRecord>() + sizeof(EventRecord) : sizeof(Extras);
    void* block = ::operator new(size, std::nothrow);
    if (block == nullptr) {
        return nullptr;
    }
    Extras* made = new (block) Extras;
    made->eventRoom = withEventRoom;
    return made;
}

void NFCurveNode::Extras::Destroy(Extras* extras) {
    if (extras != nullptr) {
        // The destructor and the release are separate steps because the block came from ::operator
        // new and may be larger than sizeof(Extras), which a plain delete would take as its size.
        extras->~Extras();
        ::operator delete(static_cast<void*>(extras));
    }
}

// Answers the address of the reserved room whether or not a record lives there now; eventRecord
// tells that.
NFCurveNode::EventRecord* NFCurveNode::Extras::Room() {
    return eventRoom ? reinterpret_cast<EventRecord*>(reinterpret_cast<unsigned char*>(this) +
                                                      EventRoomOffset<Extras, EventRecord>())
                     : nullptr;
}

NFCurveNode::EventRecord* NFCurveNode::Extras::MakeEvents() {
    if (eventRecord == nullptr) {
        EventRecord* room = Room();
        // Extras first made for another purpose, such as a lock count, have no room behind them,
        // so their record comes from the heap. After DropEvents the room can be used again.
        eventRecord = room != nullptr ? new (room) EventRecord : NewOrNoteRefusal<EventRecord>();
    }
    return eventRecord;
}

void NFCurveNode::Extras::DropEvents() {
    EventRecord* record = eventRecord;
    // Cleared before the record is destroyed, so that Events() already answers null while the
    // registrations go.
    eventRecord = nullptr;
    // The address decides how the record ends: one in the room is only destructed, since its
    // memory belongs to the extras block, and one from the heap is deleted. Both pointers can be
    // null, hence the first test.
    if (record != nullptr && record == Room()) {
        record->~EventRecord();
    } else {
        delete record;
    }
}

// Makes the extras on first use. The argument counts only then: a block that already exists is not
// enlarged for events. Null means memory was refused, and callers have to check for it.
NFCurveNode::Extras* NFCurveNode::GetExtras(bool forEvents) {
    if (extras == nullptr) {
        extras = Extras::Make(forEvents);
    }
    return extras;
}

NFCurveNode::EventRecord* NFCurveNode::Events() const {
    return extras != nullptr ? extras->eventRecord : nullptr;
}

void NFCurveNode::DropEvents() {
    if (extras != nullptr) {
        extras->DropEvents();
    }
}

const double* NFCurveNode::GetCandidateValues() const {
    // A node without a candidate answers shared zeros, so callers can read CacheSize values
    // without a null test, as the memcpy in CopySettings does.
    static const double none[CacheSize] = {};
    return extras != nullptr && extras->candidate ? extras->candidate->candidateValues : none;
}

NTime NFCurveNode::GetCandidateTime() const {
    return extras != nullptr && extras->candidate ? extras->candidate->candidateTime : NTime::Infinite;
}

NFCurveNode::Candidate* NFCurveNode::GetCandidate() {
    Extras* record = GetExtras();
    if (record == nullptr) {
        return nullptr;
    }
    if (!record->candidate) {
        record->candidate.reset(NewOrNoteRefusal<Candidate>());
    }
    return record->candidate.get();
}

bool NFCurveNode::ChildList::Reserve(int capacity) {
    // Read before realloc, because a first block comes back with its header uninitialized; the
    // count is then written again below.
    const int count = GetCount();
    if (capacity <= (block != nullptr ? block->capacity : 0)) {
        return true;
    }
    // Keeps the byte size of the block within a signed 32-bit integer. It also bounds every stored
    // capacity, so the doubling in InsertAt cannot overflow before it is refused here.
    if (capacity > (0x7FFFFFFF - static_cast<int>(sizeof(Block))) / static_cast<int>(sizeof(NFCurveNode*))) {
        return false;
    }
    void* grown = std::realloc(block, sizeof(Block) + static_cast<std::size_t>(capacity) * sizeof(NFCurveNode*));
    // When realloc fails the old block is untouched and still owned, so the list keeps its
    // children and only the growth is refused.
    if (grown == nullptr) {
        return false;
    }
    block = static_cast<Block*>(grown);
    block->count = count;
    block->capacity = capacity;
    return true;
}

int NFCurveNode::ChildList::InsertAt(int index, NFCurveNode* node) {
    const int count = GetCount();
    // An index out of range means append, so -1 and any number beyond the count both put the node
    // last.
    if (index < 0 || index > count) {
        index = count;
    }
    // One slot for a single child, then three, then doubling.
    if ((block == nullptr || count == block->capacity) &&
        !Reserve(block == nullptr ? 1 : (block->capacity < 3 ? 3 : block->capacity * 2))) {
        return -1;
    }
    // Fetched only after Reserve, which may have moved the block.
    NFCurveNode** items = Items();
    std::memmove(static_cast<void*>(items + index + 1), items + index,
                 static_cast<std::size_t>(count - index) * sizeof(NFCurveNode*));
    items[index] = node;
    ++block->count;
    return index;
}

// The index must be valid, as nothing is checked here. The later items close the gap in order, and
// the capacity is kept for further inserts.
void NFCurveNode::ChildList::RemoveAt(int index) {
    NFCurveNode** items = Items();
    std::memmove(static_cast<void*>(items + index), items + index + 1,
                 static_cast<std::size_t>(block->count - index - 1) * sizeof(NFCurveNode*));
    --block->count;
}

void NFCurveNode::ChildList::Clear() {
    std::free(block);
    block = nullptr;
}

namespace {

bool HasDataTypeName(const NDataType* type, const char* name) {
    return type != nullptr && std::strcmp(type->GetName(), name) == 0;
}

// The transform data type that the one-letter segments "T", "R" and "S" also match.
const char* TransformTypeOf(const char* segment, std::size_t length) {
    if (length != 1) {
        return nullptr;
    }
    switch (segment[0]) {
    case 'T':
        return "Lcl Translation";
    case 'R':
        return "Lcl Rotation";
    case 'S':
        return "Lcl Scaling";
    default:
        return nullptr;
    }
}

// The segment (length bytes) equals the whole text, ASCII case ignored (as NString::CompareNoCase), without
// copying the segment: lookups run once per channel and property on every write.
bool SegmentEqualsNoCase(const char* segment, std::size_t length, const char* text) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < length; ++i) {
        // The end of the text is tested before the characters are compared, so a text shorter than
        // the segment is never read past its terminator.
        if (text[i] == '\0' || upper(segment[i]) != upper(text[i])) {
            return false;
        }
    }
    // Rejects a text that merely begins with the segment: "X" matches "x" but not "XY", where
    // text[1] is 'Y'.
    return text[length] == '\0';
}

// The name is tried first, then the transform type. A node of type "Lcl Translation" therefore
// answers to "T" whatever it is called, while a lowercase "t" matches by name only.
bool NameMatches(const NFCurveNode* node, const char* segment, std::size_t length) {
    const char* name = node->GetName();
    if (SegmentEqualsNoCase(segment, length, name != nullptr ? name : "")) {
        return true;
    }
    const char* typeName = TransformTypeOf(segment, length);
    return typeName != nullptr && HasDataTypeName(node->GetDataType(), typeName);
}

// Searches depth first and finishes a child's whole subtree before its next sibling. With children
// A, which holds an X, and then X itself, the segment "X" finds the one inside A. NFCurveNodeIndex
// depends on this order.
NFCurveNode* FindSegment(const NFCurveNode* node, const char* segment, std::size_t length) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
        NFCurveNode* child = node->GetChild(i);
        if (child == nullptr) {
            continue;
        }
        if (NameMatches(child, segment, length)) {
            return child;
        }
        if (NFCurveNode* found = FindSegment(child, segment, length)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// ---- Name records ----

// A name text with the number of records that hold it; the usual channel names and the empty and invalid
// texts are permanent: they stay for the life of the process and are not counted, so that they are taken and
// let go without the lock.
struct NFCurveNodeName::SharedText {
    NString text;
    int references;
    bool permanent = false;
};

namespace {

using SharedText = NFCurveNodeName::SharedText;

// Every name text in use, under one lock: records in any thread make and drop references.
class SharedTextTable {
public:
    SharedTextTable() {
        // Makes the invalid text that stands for a null name. It is kept outside the map, so a
        // lookup by bytes cannot return it and it stays distinct from the empty text.
        invalid.text.Assign(-1, nullptr);
        invalid.references = 1;
        invalid.permanent = true;
        static const char* const usual[PermanentCount] = {
            "",           "Defaults",      "Transform",      "T",           "R",         "S",
            "X",          "Y",             "Z",              "Visibility",  "Color",     "Intensity",
            "Cone angle", "Fog",           "FieldOfView",    "FieldOfViewX", "FieldOfViewY",
            "OpticalCenterX", "OpticalCenterY", "Roll",      "TurnTable",   "BackgroundColor (Color)"};
        for (int i = 0; i < PermanentCount; ++i) {
            const SharedText* made = Acquire(usual[i], static_cast<int>(std::strlen(usual[i])));
            // When memory is refused, Acquire answers a fallback, either the invalid or the empty
            // text; that must not be listed again under this name. A usual name that could not be
            // made is simply handled later like any other name.
            if (made != &invalid && made != empty) {
                const_cast<SharedText*>(made)->permanent = true;
                permanent[permanentMade++] = made;
            }
            // The empty string is first in the list, so the fallback for later refusals is fixed
            // in the first round.
            empty = empty != nullptr ? empty : made;
        }
    }

    // The shared text of these bytes with one more reference; the empty text when memory is refused.
    const SharedText* Acquire(const char* bytes, int length) {
        // The permanent texts never change once the table is made: read without the lock.
        for (int i = 0; i < permanentMade; ++i) {
            const NString& text = permanent[i]->text;
            if (text.GetLen() == length && std::memcmp(text.Buffer(), bytes, static_cast<std::size_t>(length)) == 0) {
                return permanent[i];
            }
        }
        // Lookup, counting and insertion share one lock, so two threads asking for the same new
        // name end up with the same record.
        std::lock_guard<std::mutex> lock(mutex);
        // This key views the caller's bytes and serves the lookup only. The entry inserted below
        // is keyed by the record's own buffer, which lives as long as the entry.
        const std::string_view key(bytes, static_cast<std::size_t>(length));
        auto found = texts.find(key);
        if (found != texts.end()) {
            if (!found->second->permanent) {
                ++found->second->references;
            }
            return found->second;
        }
        SharedText* made = new (std::nothrow) SharedText{NString(bytes, length), 1};
        // A string that could not take all its bytes is rejected, since its key would not equal
        // the requested name.
        if (made == nullptr || !made->text.IsValid() || made->text.GetLen() != length) {
            delete made;
            NoteMemoryRefusal();
            return Empty();
        }
        try {
            texts.emplace(std::string_view(made->text.Buffer(), static_cast<std::size_t>(length)), made);
        } catch (const std::bad_alloc&) {
            delete made;
            NoteMemoryRefusal();
            return Empty();
        }
        return made;
    }

    const SharedText* AcquireInvalid() { return &invalid; }

    void Release(const SharedText* text) {
        // The permanent flag is set only while the table is being constructed, so it can be read
        // here without the lock.
        if (text == nullptr || text->permanent) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        SharedText* held = const_cast<SharedText*>(text);
        // Counted down under the lock, so that no other thread can find the text in the map
        // between its last release and its removal.
        if (--held->references > 0) {
            return;
        }
        // The map key points into the text's buffer, so the entry has to leave the map before the
        // text is deleted.
        texts.erase(std::string_view(held->text.Buffer(), static_cast<std::size_t>(held->text.GetLen())));
        delete held;
    }

private:
    // Called with the lock held: the permanent empty text.
    const SharedText* Empty() { return empty != nullptr ? empty : &invalid; }

    // Must equal the number of strings in the list of usual names. With a larger number the
    // remaining entries would be null and strlen would read through them.
    static constexpr int PermanentCount = 22;

    std::mutex mutex;
    std::unordered_map<std::string_view, SharedText*> texts;
    SharedText invalid;
    const SharedText* empty = nullptr;
    const SharedText* permanent[PermanentCount] = {};
    // Bounds the scan without the lock. It grows only in the constructor, after the entry it
    // covers has been filled in.
    int permanentMade = 0;
};

// Made once in static storage (no heap: a first use under a shortage still finds the table, with the usual
// texts it could make) and never destroyed, so that records in static objects may outlive every other static.
SharedTextTable& SharedTexts() {
    alignas(SharedTextTable) static unsigned char storage[sizeof(SharedTextTable)];
    static SharedTextTable* const table = ::new (static_cast<void*>(storage)) SharedTextTable;
    return *table;
}

// The invalid text a record without a display name answers, made the same way.
const NString& InvalidUserName() {
    alignas(NString) static unsigned char storage[sizeof(NString)];
    static const NString* const text = [] {
        auto* made = ::new (static_cast<void*>(storage)) NString;
        made->Assign(-1, nullptr);
        return made;
    }();
    return *text;
}

// Keeps null and "" apart: null gives the invalid text, "" the shared empty one.
const SharedText* AcquireName(const char* text) {
    return text != nullptr ? SharedTexts().Acquire(text, static_cast<int>(std::strlen(text)))
                           : SharedTexts().AcquireInvalid();
}

} // namespace

NFCurveNodeName::NFCurveNodeName() : name(SharedTexts().Acquire("", 0)) {}

NFCurveNodeName::NFCurveNodeName(const char* text, const char* userNameText) : name(AcquireName(text)) {
    // A null display name is recorded as invalid rather than as equal to the name, and GetUserName
    // reports it so.
    if (userNameText == nullptr) {
        userNameKind = UserNameKind::Invalid;
    } else {
        SetUserName(userNameText);
    }
}

NFCurveNodeName::~NFCurveNodeName() {
    SharedTexts().Release(name);
}

const NString& NFCurveNodeName::GetName() const {
    return name->text;
}

// The kind selects the source. ownUserName is set whenever the kind is Own, because SetUserName
// changes the kind only after the string exists.
const NString& NFCurveNodeName::GetUserName() const {
    switch (userNameKind) {
    case UserNameKind::SameAsName:
        return name->text;
    case UserNameKind::Invalid:
        return InvalidUserName();
    case UserNameKind::Own:
        break;
    }
    return *ownUserName;
}

void NFCurveNodeName::SetUserName(const char* text) {
    const NString& current = name->text;
    // A display name equal to the name is stored as a kind, not as a second string. The lengths
    // are compared too, because a name taken from an NString can hold a zero byte, where a C
    // string would already end.
    if (text != nullptr && current.IsValid() && current.Compare(text) == 0 &&
        static_cast<std::size_t>(current.GetLen()) == std::strlen(text)) {
        ownUserName.reset();
        userNameKind = UserNameKind::SameAsName;
        return;
    }
    if (!ownUserName) {
        ownUserName.reset(new (std::nothrow) NString());
        if (!ownUserName) {
            // The display name stays as it was.
            NoteMemoryRefusal();
            return;
        }
    }
    *ownUserName = text;
    userNameKind = UserNameKind::Own;
}

void NFCurveNodeName::SetUserNameInvalid() {
    ownUserName.reset();
    userNameKind = UserNameKind::Invalid;
}

void NFCurveNodeName::SetNames(const NString& text) {
    // The new text is acquired before the old one is released, because the argument may be this
    // record's own name, whose buffer the release could free.
    const SharedText* made =
        text.IsValid() ? SharedTexts().Acquire(text.Buffer(), text.GetLen()) : SharedTexts().AcquireInvalid();
    SharedTexts().Release(name);
    name = made;
    ownUserName.reset();
    userNameKind = UserNameKind::SameAsName;
}

void NFCurveNodeName::SetNames(const char* text, const char* userNameText) {
    const SharedText* made = AcquireName(text);
    SharedTexts().Release(name);
    name = made;
    if (userNameText == nullptr) {
        SetUserNameInvalid();
    } else {
        // Runs after the new name is in place, since SetUserName compares the display name with
        // the current name.
        SetUserName(userNameText);
    }
}

NFCurveNode::NFCurveNode(const char* name, const char* userName, NDataType* dataType, LayerType type, int id)
    : nameRecord(NewOrNoteRefusal<NFCurveNodeName>(name, userName)), baseLayer(this), layerId(id) {
    // Without memory for the name the node stays nameless; every accessor answers for a missing record.
    if (nameRecord != nullptr) {
        nameRecord->dataType = dataType;
    }
    SetLayerType(type);
}

NFCurveNode::~NFCurveNode() {
    // The curve and the name are read further down, one after the other: asked for now, the reads overlap.
    __builtin_prefetch(curve);
    __builtin_prefetch(nameRecord);
    // Holders of this node learn of its end even when delivery was switched off: they would keep a
    // dangling pointer otherwise.
    if (EventRecord* record = Events()) {
        record->deliveryEnabled = true;
    }
    LayerLinksChanged();
    // Sent while the name, curve and children are all still in place, so callbacks can examine the
    // node. The event record goes next, before anything is taken apart.
    FireEvent(NFCurveNodeEvent::Destroying);
    DropEvents();
    Clear();
    // Only a node destroyed directly still has its parent here. Clear, RemoveChildAt and, for
    // owned children, RemoveAndDestroyChild reset the pointer first, which spares this search
    // through the siblings.
    if (parent != nullptr) {
        int index = parent->IndexOf(this);
        if (index >= 0) {
            parent->children.RemoveAt(index);
        }
    }
    AttachNameRecord(nullptr);
    // Clear only emptied the list; this gives back its block.
    children.Clear();
    Extras::Destroy(extras);
}

namespace {

// The new node, or null (the refusal noted) when memory was refused to it (NewOrNoteRefusal notes that) or to
// its name.
NFCurveNode* KeepIfNamed(NFCurveNode* node) {
    // A node whose name record was refused is destroyed at once, so the factories hand out either
    // a node with a name record or null.
    if (node != nullptr && node->GetNameRecord() == nullptr) {
        NFCurveNode::Destroy(node);
        NoteMemoryRefusal();
        return nullptr;
    }
    return node;
}

} // namespace

NFCurveNode* NFCurveNode::Create(const char* name, NDataType* dataType, LayerType type, int id) {
    // Nodes of the type "TimeWarp" get an invalid display name; all others start with a display
    // name equal to the name.
    const char* userName = HasDataTypeName(dataType, "TimeWarp") ? nullptr : name;
    return KeepIfNamed(NewOrNoteRefusal<NFCurveNode>(name, userName, dataType, type, id));
}

NFCurveNode* NFCurveNode::CreateByTypeName(const char* name, const char* userName, const char* dataTypeName,
                                           LayerType type, int id) {
    return KeepIfNamed(NewOrNoteRefusal<NFCurveNode>(
        name, userName, dataTypeName != nullptr ? FindDataType(dataTypeName) : nullptr, type, id));
}

// The layer type follows from the data type's name: rotations get LayerRotation, scalings
// LayerMultiplicative, and everything else, a null type included, LayerAdditiveTranslation. Types
// with more than one component also get one child per component.
NFCurveNode* NFCurveNode::CreateForDataType(NDataType* dataType, const char* name) {
    LayerType type = LayerAdditiveTranslation;
    if (HasDataTypeName(dataType, "Lcl Rotation") || HasDataTypeName(dataType, "Matrix Rotation")) {
        type = LayerRotation;
    } else if (HasDataTypeName(dataType, "Scaling") || HasDataTypeName(dataType, "Lcl Scaling") ||
               HasDataTypeName(dataType, "Matrix Scaling")) {
        type = LayerMultiplicative;
    }
    NFCurveNode* node = Create(name, dataType, type, 0);
    // A single component needs no children: the node itself is the leaf that will carry the curve.
    if (node == nullptr || dataType == nullptr || dataType->GetComponentCount() <= 1) {
        return node;
    }
    static const char* const componentNames[] = {"X", "Y", "Z"};
    for (int i = 0; i < dataType->GetComponentCount(); ++i) {
        // The first three children are X, Y and Z, and any further one is named with a single
        // blank. A type with four components gives "X", "Y", "Z" and " ".
        NFCurveNode* child = Create(i < 3 ? componentNames[i] : " ", nullptr, LayerAdditive, 0);
        // A child that could not be made or added ends the loop. The node is still returned, with
        // the children it has by then.
        if (child == nullptr || node->AddChild(child) < 0) {
            Destroy(child);
            break;
        }
    }
    return node;
}

void NFCurveNode::Destroy(NFCurveNode* node) {
    // Destroying a node destroys its children from inside its destructor. Past a depth the nodes wait in a
    // list that the outermost call empties, so that a deep tree does not exhaust the call stack; shallower
    // trees are destroyed in the same order as ever.
    // The list belongs to the outermost call, which the deeper ones reach through the thread's pointer.
    constexpr int deferredDepth = 256;
    thread_local int depth = 0;
    // Trivially destructible thread variables stay usable while other thread-local or static
    // objects are being destroyed, and those may still destroy nodes.
    static_assert(std::is_trivially_destructible_v<decltype(depth)>);
    thread_local std::vector<NFCurveNode*>* deferred = nullptr;
    static_assert(std::is_trivially_destructible_v<decltype(deferred)>);
    if (node == nullptr) {
        return;
    }
    // In a chain of single children the first node is deleted at depth 1 and the 256th at depth
    // 256. The 257th finds the limit reached and is queued instead.
    if (depth >= deferredDepth) {
        try {
            deferred->push_back(node);
            return;
        } catch (const std::bad_alloc&) {
            // Without room in the list the node is destroyed here.
        }
    }
    if (depth > 0) {
        // Each nested deletion raises the depth for the children its destructor will destroy, and
        // lowers it again afterwards.
        ++depth;
        delete node;
        --depth;
        return;
    }
    std::vector<NFCurveNode*> list;
    deferred = &list;
    depth = 1;
    delete node;
    while (!list.empty()) {
        // The node leaves the list before it is deleted, because its destructor may queue more
        // nodes and so reallocate the list. Depth is 1 again here, so each queued node may nest as
        // deeply as the first.
        NFCurveNode* next = list.back();
        list.pop_back();
        delete next;
    }
    // Reset together with the pointer, so that the next outermost call starts afresh and nothing
    // refers to this call's local list.
    depth = 0;
    deferred = nullptr;
}

void NFCurveNode::Release(NFCurveNode* node) {
    if (node != nullptr && --node->referenceCount <= 0) {
        Destroy(node);
    }
}

// ---- Names ----

void NFCurveNode::AttachNameRecord(NFCurveNodeName* record) {
    // Attaching the record already held must change nothing: a count of one would otherwise drop
    // to zero and delete the record about to be kept.
    if (record != nullptr && record == nameRecord) {
        return;
    }
    if (nameRecord != nullptr && --nameRecord->referenceCount <= 0) {
        delete nameRecord;
    }
    nameRecord = record;
    if (record != nullptr) {
        ++record->referenceCount;
    }
}

const char* NFCurveNode::GetName() const {
    if (nameRecord == nullptr) {
        return "";
    }
    // A connected property overrides the stored name, so lookups by name follow the property's
    // name. GetUserName does not consult the property.
    if (nameRecord->property != nullptr) {
        return nameRecord->property->GetName();
    }
    return nameRecord->GetName();
}

const NString& NFCurveNode::GetUserName() const {
    static const NString empty;
    return nameRecord != nullptr ? nameRecord->GetUserName() : empty;
}

void NFCurveNode::SetUserName(const char* text) {
    if (nameRecord != nullptr) {
        nameRecord->SetUserName(text);
    }
}

NDataType* NFCurveNode::GetDataType() const {
    return nameRecord != nullptr ? nameRecord->dataType : nullptr;
}

const char* NFCurveNode::GetDataTypeName() const {
    NDataType* type = GetDataType();
    return type != nullptr ? type->GetName() : "";
}

NProperty* NFCurveNode::GetProperty() const {
    return nameRecord != nullptr ? nameRecord->property : nullptr;
}

void NFCurveNode::SetProperty(NProperty* property) {
    // The property is kept in the name record, not in the node, so nodes sharing a record through
    // AttachNameRecord see the same property. The display name and the data type are shared in the
    // same way.
    if (nameRecord != nullptr) {
        nameRecord->property = property;
    }
}

// ---- Children ----

void NFCurveNode::Clear() {
    // Taken from the end, so that no removal has to move other entries.
    for (int i = GetChildCount() - 1; i >= 0; --i) {
        NFCurveNode* child = children[i];
        if (i > 0 && children[i - 1] != nullptr) {
            // The next child to go is read while this one goes.
            const char* next = reinterpret_cast<const char*>(children[i - 1]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + sizeof(NFCurveNode) - 1);
        }
        // The entry goes before the child is destroyed. Callbacks run by the child's Destroying
        // event then see a list without it.
        children.RemoveAt(i);
        // In reference mode the list does not own its entries, so they are dropped and left alive.
        if (!AreChildrenReferences() && child != nullptr) {
            // The child must not look for itself in this list again.
            child->parent = nullptr;
            Destroy(child);
        }
    }
    children.Empty();
    NFCurve::Destroy(curve);
    curve = nullptr;
    // The chain is released layer by layer here rather than by each layer's own Clear, so that a long chain
    // does not nest destructors. A layer still held elsewhere keeps the rest of the chain.
    NFCurveNode* layer = nextLayer;
    if (layer != nullptr) {
        LayerLinksChanged();
    }
    nextLayer = nullptr;
    while (layer != nullptr) {
        NFCurveNode* after = layer->nextLayer;
        // Each link in the chain counts as one reference. If others remain, the layer survives
        // with its own nextLayer intact and goes on holding the layers behind it.
        if (--layer->referenceCount > 0) {
            break;
        }
        // Unlinked first, so that the layer's own Clear finds no chain to release; the loop goes
        // on from the saved pointer.
        layer->nextLayer = nullptr;
        Destroy(layer);
        layer = after;
    }
    baseLayer = this;
    if (extras != nullptr) {
        NFCurveNode* warp = extras->timeWarp;
        // The pointer is cleared before the release, so that the extras do not refer to a node
        // that may be destroyed.
        extras->timeWarp = nullptr;
        Release(warp);
    }
}

int NFCurveNode::AddChild(NFCurveNode* node) {
    int index = children.Add(node);
    if (index < 0) {
        NoteMemoryRefusal();
    }
    // Only an owning list sets the parent. With a result of -1 the node was not taken, its parent
    // is unchanged and the caller still has to dispose of it.
    if (index >= 0 && node != nullptr && !AreChildrenReferences()) {
        node->SetParent(this);
    }
    return index;
}

// Detaches the child without destroying it, so an owned child passes to the caller. An invalid
// index does nothing.
void NFCurveNode::RemoveChildAt(int index) {
    if (!children.IsValidIndex(index)) {
        return;
    }
    NFCurveNode* child = children[index];
    if (!AreChildrenReferences() && child != nullptr) {
        child->SetParent(nullptr);
    }
    children.RemoveAt(index);
}

void NFCurveNode::RemoveAndDestroyChildAt(int index) {
    if (!children.IsValidIndex(index)) {
        return;
    }
    // Fetched before the removal, after which the index names the next sibling.
    NFCurveNode* child = children[index];
    RemoveChildAt(index);
    Destroy(child);
}

void NFCurveNode::RemoveAndDestroyChild(NFCurveNode* node) {
    if (node == nullptr) {
        return;
    }
    // Clearing the parent keeps the destructor from searching this list again. In reference mode
    // the pointer stays, because AddChild did not set it: the destructor uses it to unlink the
    // node from its real parent.
    if (!AreChildrenReferences()) {
        node->SetParent(nullptr);
    }
    int index = IndexOf(node);
    if (index >= 0) {
        children.RemoveAt(index);
    }
    // Destroyed even when the node was not found in this list.
    Destroy(node);
}

int NFCurveNode::GetChildCount() const {
    return children.GetCount();
}

NFCurveNode* NFCurveNode::GetChild(int index) const {
    // Any index out of range gives null, on which FindOrCreate relies when IndexOfName answers -1.
    return children.IsValidIndex(index) ? children[index] : nullptr;
}

bool NFCurveNode::Contains(const NFCurveNode* node, bool recursive) const {
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == node || (recursive && child != nullptr && child->Contains(node, true))) {
            return true;
        }
    }
    return false;
}

// Looks at direct children only and compares types by address; FindByDataType applies the same
// test to the whole subtree.
NFCurveNode* NFCurveNode::FindChildByDataType(const NDataType* dataType) const {
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child != nullptr && child->GetDataType() == dataType) {
            return child;
        }
    }
    return nullptr;
}

int NFCurveNode::IndexOf(const NFCurveNode* node) const {
    for (int i = 0; i < GetChildCount(); ++i) {
        if (GetChild(i) == node) {
            return i;
        }
    }
    return -1;
}

int NFCurveNode::IndexOfName(const char* name) const {
    // Compared in place: the name is not copied for each lookup.
    const char* text = name != nullptr ? name : "";
    const std::size_t length = std::strlen(text);
    // Only direct children are compared, and by name alone: the "T", "R" and "S" shorthand for
    // transform types does not apply here.
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == nullptr) {
            continue;
        }
        const char* childName = child->GetName();
        if (SegmentEqualsNoCase(text, length, childName != nullptr ? childName : "")) {
            return i;
        }
    }
    return -1;
}

void NFCurveNode::SetParent(NFCurveNode* node) {
    parent = node;
}

NFCurveNode* NFCurveNode::GetParent() const {
    return parent;
}

int NFCurveNode::InsertChildSorted(NFCurveNode* node) {
    if (node == nullptr) {
        return -1;
    }
    NString name(node->GetName());
    int index = GetChildCount();
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        // Stops at the first child whose name is not less than the new one, ignoring case, so a
        // node goes in front of those with an equal name. Inserting "b" into "A", "B", "C" gives
        // index 1.
        if (child != nullptr && NString(child->GetName()).CompareNoCase(name) >= 0) {
            index = i;
            break;
        }
    }
    return children.InsertAt(index, node);
}

// ---- Lookup ----

NFCurveNode* NFCurveNode::Find(const char* path) const {
    if (path == nullptr) {
        return nullptr;
    }
    const NFCurveNode* node = this;
    const char* segment = path;
    while (true) {
        // Each segment is searched in the whole subtree of the previous match, so a path may leave
        // out levels: "T/X" finds an X anywhere below the first T.
        const char* end = std::strchr(segment, '/');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - segment) : std::strlen(segment);
        NFCurveNode* found = FindSegment(node, segment, length);
        // The first match of a segment is final. If a later segment is not found below it, the
        // result is null and no other match of the earlier segment is tried.
        if (found == nullptr || end == nullptr) {
            return found;
        }
        node = found;
        segment = end + 1;
    }
}

NFCurveNodeIndex::NFCurveNodeIndex(const NFCurveNode* root) : root(root) {
    ListOrWalk();
}

void NFCurveNodeIndex::ListOrWalk() noexcept {
    try {
        List();
    } catch (const std::bad_alloc&) {
        // Without the list every lookup walks the tree: the same answers, found slower.
        entries.clear();
        entries.shrink_to_fit();
        listed = false;
    }
}

void NFCurveNodeIndex::List() {
    // Depth first, a node before its children, children in order: the order of FindSegment.
    std::vector<const NFCurveNode*> pending;
    if (root != nullptr) {
        pending.push_back(root);
    }
    while (!pending.empty()) {
        const NFCurveNode* node = pending.back();
        pending.pop_back();
        // The root itself is not listed, just as FindSegment begins with the children of the node
        // it is given.
        if (node != root) {
            const char* name = node->GetName();
            name = name != nullptr ? name : "";
            // The list reflects the tree as it is now. Nodes added or destroyed later are not
            // followed, so the tree must stay unchanged while the index is in use.
            entries.push_back({const_cast<NFCurveNode*>(node), name, std::strlen(name)});
        }
        // Pushed in reverse because the last one pushed is popped first: children X, Y, Z are
        // pushed as Z, Y, X and listed as X, Y, Z.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (const NFCurveNode* child = node->GetChild(i)) {
                pending.push_back(child);
            }
        }
    }
}

NFCurveNode* NFCurveNodeIndex::Find(const char* path) const {
    if (path == nullptr) {
        return nullptr;
    }
    if (!listed) {
        return root != nullptr ? root->Find(path) : nullptr;
    }
    // Only the first segment is looked up in the list; the rest of the path is handed to Find of
    // the matching node.
    const char* end = std::strchr(path, '/');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - path) : std::strlen(path);
    const char* typeName = TransformTypeOf(path, length);
    for (const Entry& entry : entries) {
        // Name and type are tested on the same entry before moving on, as in NameMatches, so the
        // earliest node that matches either way wins. The length comparison rules out most names
        // cheaply.
        if ((entry.length == length && SegmentEqualsNoCase(path, length, entry.name)) ||
            (typeName != nullptr && HasDataTypeName(entry.node->GetDataType(), typeName))) {
            return end != nullptr ? entry.node->Find(end + 1) : entry.node;
        }
    }
    return nullptr;
}

NFCurveNode* NFCurveNode::FindByDataType(const NDataType* dataType) const {
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == nullptr) {
            continue;
        }
        // Types are compared by address. The walk is depth first, so a match deep below one child
        // comes before a later sibling.
        if (child->GetDataType() == dataType) {
            return child;
        }
        if (NFCurveNode* found = child->FindByDataType(dataType)) {
            return found;
        }
    }
    return nullptr;
}

NFCurveNode* NFCurveNode::FindOrCreate(const char* name, bool withCurve) {
    NFCurveNode* child = GetChild(IndexOfName(name));
    if (child == nullptr) {
        child = NewOrNoteRefusal<NFCurveNode>(name, name, nullptr, LayerAdditive, 0);
        if (child == nullptr) {
            return nullptr;
        }
        // A child that could not be added still belongs to this method and is destroyed, not
        // leaked.
        if (AddChild(child) < 0) {
            Destroy(child);
            return nullptr;
        }
    }
    // Applies to an existing child as well as a new one. If no curve can be made, the child is
    // still returned, without a curve.
    if (withCurve && child->curve == nullptr) {
        child->FCurveSet(NFCurve::Create(), true);
    }
    return child;
}

bool NFCurveNode::GetTRSCurves(NFCurve* translation[3], NFCurve* rotation[3], NFCurve* scaling[3]) const {
    struct Channel {
        const char* name;
        const char* typeName;
        NFCurve** out;
    };
    const Channel channels[3] = {{"T", "Lcl Translation", translation},
                                 {"R", "Lcl Rotation", rotation},
                                 {"S", "Lcl Scaling", scaling}};
    static const char* const axes[3] = {"X", "Y", "Z"};
    for (const Channel& channel : channels) {
        NFCurveNode* node = Find(channel.name);
        if (node == nullptr) {
            // The second chance, by data type, runs only if Find saw neither a matching name nor a
            // matching type for the channel.
            node = FindByDataType(FindDataType(channel.typeName));
        }
        if (node == nullptr) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            NFCurveNode* axis = node->Find(axes[i]);
            // All nine curves are required. The outputs are filled as the search goes, so after a
            // false result some may already be set and none should be used.
            if (axis == nullptr || axis->curve == nullptr) {
                return false;
            }
            channel.out[i] = axis->curve;
        }
    }
    return true;
}

// ---- Curves ----

NFCurve* NFCurveNode::FCurveSet(NFCurve* newCurve, bool destroyOld) {
    // Setting the same curve again must not destroy it, so this returns before anything else and
    // fires no event.
    if (newCurve == curve) {
        return nullptr;
    }
    NFCurve* previous = curve;
    // With destroyOld the old curve is gone and the result is null; without it the old curve is
    // returned and belongs to the caller.
    if (destroyOld) {
        NFCurve::Destroy(previous);
        previous = nullptr;
    }
    curve = newCurve;
    // Fired after the pointer has changed, so callbacks already see the new curve.
    FireEvent(NFCurveNodeEvent::CurveReplaced);
    return previous;
}

void NFCurveNode::EnsureLeafCurves() {
    // A node without children is the leaf and gets the curve. An inner node only passes the call
    // on and gets none itself.
    if (GetChildCount() == 0) {
        if (curve == nullptr) {
            FCurveSet(NFCurve::Create(), true);
        }
        return;
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            child->EnsureLeafCurves();
        }
    }
}

bool NFCurveNode::AllLeavesHaveCurves() const {
    if (GetChildCount() == 0) {
        return curve != nullptr;
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        // Null entries are passed over, so they do not count as leaves without a curve.
        if (child != nullptr && !child->AllLeavesHaveCurves()) {
            return false;
        }
    }
    return true;
}

bool NFCurveNode::SetPreExtrapolationMode(NFCurve::Extrapolation mode, bool respectLock) {
    // The result tells whether the curve was changed: false means there is no curve, or the node
    // is locked and the caller chose to respect that. The three setters that follow keep the same
    // rule.
    if (curve == nullptr || (respectLock && IsLocked())) {
        return false;
    }
    curve->SetPreExtrapolation(mode);
    return true;
}

bool NFCurveNode::SetPreExtrapolationCount(int count, bool respectLock) {
    if (curve == nullptr || (respectLock && IsLocked())) {
        return false;
    }
    curve->SetPreExtrapolationCount(count);
    return true;
}

bool NFCurveNode::SetPostExtrapolationMode(NFCurve::Extrapolation mode, bool respectLock) {
    if (curve == nullptr || (respectLock && IsLocked())) {
        return false;
    }
    curve->SetPostExtrapolation(mode);
    return true;
}

bool NFCurveNode::SetPostExtrapolationCount(int count, bool respectLock) {
    if (curve == nullptr || (respectLock && IsLocked())) {
        return false;
    }
    curve->SetPostExtrapolationCount(count);
    return true;
}

void NFCurveNode::GetCurveColor(float& red, float& green, float& blue) const {
    // Without a curve the three outputs keep the values the caller gave them.
    if (curve != nullptr) {
        curve->GetColor(red, green, blue);
    }
}

void NFCurveNode::SetCurveColor(float red, float green, float blue) {
    if (curve != nullptr) {
        curve->SetColor(red, green, blue);
    }
}

void NFCurveNode::SetCurvesSelected(bool value, int childIndex, bool includeLayers) {
    // Each following layer gets the same child index, so selecting child 1 here also selects child
    // 1 of every later layer.
    if (includeLayers && nextLayer != nullptr) {
        nextLayer->SetCurvesSelected(value, childIndex, includeLayers);
    }
    if (childIndex != -1) {
        if (NFCurveNode* child = GetChild(childIndex)) {
            child->SetCurvesSelected(value, -1, includeLayers);
        }
        return;
    }
    if (curve != nullptr) {
        curve->SetSelected(value);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            // The child's own layers were handled through this node's layers.
            child->SetCurvesSelected(value, -1, false);
        }
    }
}

int NFCurveNode::GetDefaultValues(double* out) const {
    int used = 0;
    // Values come in a fixed order, own curve first, then each child's subtree. The array needs
    // room for GetCurveCount() values: a node without a curve over X, Y and Z leaves with curves
    // fills out[0] to out[2] and returns 3.
    if (curve != nullptr) {
        out[used++] = curve->GetValue();
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            used += child->GetDefaultValues(out + used);
        }
    }
    return used;
}

int NFCurveNode::SetDefaultValues(const double* values) {
    int used = 0;
    if (curve != nullptr) {
        // Reads in the order GetDefaultValues writes, so its output can be passed back here. The
        // curve takes floats, so a double loses precision beyond that.
        curve->SetValue(static_cast<float>(values[used++]));
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            used += child->SetDefaultValues(values + used);
        }
    }
    return used;
}

int NFCurveNode::GetTotalChangeCount() const {
    // Unsigned sums wrap instead of overflowing; callers compare sums before and after.
    unsigned sum = curve != nullptr ? static_cast<unsigned>(curve->GetFullChangeCount()) : 0u;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            sum += static_cast<unsigned>(child->GetTotalChangeCount());
        }
    }
    return static_cast<int>(sum);
}

int NFCurveNode::GetTotalChangeCount16() const {
    // Differs from GetTotalChangeCount in two ways: it sums GetChangeCount instead of the full
    // count, and it also follows the layers, those of the children included.
    unsigned sum = curve != nullptr ? static_cast<unsigned>(curve->GetChangeCount()) : 0u;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            sum += static_cast<unsigned>(child->GetTotalChangeCount16());
        }
    }
    if (nextLayer != nullptr) {
        sum += static_cast<unsigned>(nextLayer->GetTotalChangeCount16());
    }
    return static_cast<int>(sum);
}

int NFCurveNode::GetCurveCount() const {
    // Counts this node's curve and those below it, without the layers, which is the same walk as
    // GetDefaultValues.
    int count = curve != nullptr ? 1 : 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            count += child->GetCurveCount();
        }
    }
    return count;
}

// ---- Flags and lock ----

void NFCurveNode::SetOption2(bool value, bool recurseChildren, bool includeLayers) {
    if (includeLayers && nextLayer != nullptr) {
        // The layers are told not to descend and the children not to follow their layers. The call
        // therefore reaches this node, its layers and its own subtree, but not the children of the
        // layers.
        nextLayer->SetOption2(value, false, true);
    }
    if (recurseChildren) {
        for (int i = 0; i < GetChildCount(); ++i) {
            if (NFCurveNode* child = GetChild(i)) {
                child->SetOption2(value, true, false);
            }
        }
    }
    SetFlag(FlagOption2, value);
    // Each node reached fires its own event, whether or not the flag really changed.
    FireEvent(NFCurveNodeEvent::Option2Changed);
}

bool NFCurveNode::IsOption2AndCurveSelected() const {
    return IsOption2() && curve != nullptr && curve->GetSelected();
}

void NFCurveNode::SetLayersEnabled(bool value) {
    SetFlag(FlagLayersEnabled, value);
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            child->SetLayersEnabled(value);
        }
    }
}

void NFCurveNode::Lock() {
    // The lock is a counter, raised on this node, its following layers and the children of each.
    // Nested locks therefore need as many Unlock calls, which walk the same way.
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        // Without memory for the count the layer stays unlocked.
        if (Extras* record = layer->GetExtras()) {
            ++record->lockCount;
        }
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            if (NFCurveNode* child = layer->GetChild(i)) {
                child->Lock();
            }
        }
    }
}

void NFCurveNode::Unlock() {
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        if (Extras* record = layer->GetExtras()) {
            --record->lockCount;
        }
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            if (NFCurveNode* child = layer->GetChild(i)) {
                child->Unlock();
            }
        }
    }
}

// ---- Events ----

bool NFCurveNode::AddCallback(NFCurveNodeCallback callback, void* userData) {
    // Asks for event room in case the extras do not exist yet, so that a node that has only
    // callbacks needs one allocation for both.
    Extras* holder = GetExtras(true);
    if (holder == nullptr || holder->MakeEvents() == nullptr) {
        return false;
    }
    EventRecord& record = *holder->eventRecord;
    // A record marked for removal during a delivery is wanted again, so the mark is withdrawn.
    record.destroyPending = false;
    if (record.registrations.Add({callback, userData, record.nextSerial}) < 0) {
        return false;
    }
    // Advanced only once the registration is stored, so that no two registrations share a serial.
    ++record.nextSerial;
    return true;
}

void NFCurveNode::RemoveCallback(NFCurveNodeCallback callback, void* userData) {
    if (Events() == nullptr) {
        return;
    }
    EventRecord& record = *Events();
    if (record.registrations.GetCount() == 0) {
        // A running delivery still refers to the record, so it is only marked here and the sender
        // drops it later.
        if (record.delivering > 0) {
            record.destroyPending = true;
        } else {
            DropEvents();
        }
        return;
    }
    // Searched from the end, and one match is removed: a pair registered twice loses its later
    // registration and stays registered once.
    for (int i = record.registrations.GetCount() - 1; i >= 0; --i) {
        if (record.registrations[i].callback == callback && record.registrations[i].userData == userData) {
            record.registrations.RemoveAt(i);
            return;
        }
    }
}

int NFCurveNode::GetCallbackCount() const {
    return Events() != nullptr ? Events()->registrations.GetCount() : 0;
}

const NFCurveNodeEvent* NFCurveNode::GetPendingEvent() const {
    return Events() != nullptr ? &Events()->event : nullptr;
}

// Calls the registrations present at the start, in either order. The event record must exist,
// which the callers check. Callbacks may add or remove registrations meanwhile: those removed are
// skipped, and those added wait for the next event.
void NFCurveNode::DeliverEvent(NFCurveNodeEvent* event, bool lastFirst) {
    EventRecord& record = *Events();
    int count = record.registrations.GetCount();
    std::uint64_t inlineSerials[16];
    std::unique_ptr<std::uint64_t[]> heapSerials;
    std::uint64_t* serials = inlineSerials;
    // Up to 16 serials fit on the stack, so the usual delivery allocates nothing.
    if (count > 16) {
        heapSerials.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(count)]);
        serials = heapSerials.get();
    }
    if (serials == nullptr) {
        // No memory for the snapshot: walk the live list, which stays in bounds but may skip a callback
        // when an earlier one removes registrations.
        ++record.delivering;
        for (int n = 0; n < record.registrations.GetCount(); ++n) {
            int index = lastFirst ? record.registrations.GetCount() - 1 - n : n;
            EventRecord::Registration registration = record.registrations[index];
            registration.callback(this, event, registration.userData);
        }
        --record.delivering;
        return;
    }
    for (int i = 0; i < count; ++i) {
        serials[i] = record.registrations[i].serial;
    }
    ++record.delivering;
    for (int n = 0; n < count; ++n) {
        // With three registrations and lastFirst set, n = 0, 1, 2 reads the serials at 2, 1, 0.
        std::uint64_t serial = serials[lastFirst ? count - 1 - n : n];
        // Looked up again each time, because an earlier callback may have shifted the indices or
        // removed this registration.
        int index = record.FindSerial(serial);
        if (index < 0) {
            continue;
        }
        // Copied out of the list, since the callback may change the list and move its elements
        // while it runs.
        EventRecord::Registration registration = record.registrations[index];
        registration.callback(this, event, registration.userData);
    }
    --record.delivering;
}

void NFCurveNode::FireEvent(NFCurveNodeEvent::Kind kind) {
    EventRecord* record = Events();
    if (record == nullptr) {
        return;
    }
    // Kinds are combined and counted, so events fired while delivery is off merge into one. A
    // replaced curve and an option change leave both bits set and a pendingCount of 2.
    record->event.kinds |= kind;
    ++record->event.pendingCount;
    // Counts events of nodes that have an event record, even when their delivery is switched off.
    ++changeCounter;
    if (!record->deliveryEnabled) {
        return;
    }
    DeliverEvent(&record->event, true);
    record->event.kinds = 0;
    record->event.pendingCount = 0;
    record->event.value = 0;
    // Only the outermost delivery may drop the record; a nested one finds delivering still above
    // zero and leaves it.
    if (record->destroyPending && record->delivering == 0) {
        DropEvents();
    }
}

void NFCurveNode::SetEventDelivery(bool enabled) {
    EventRecord* record = Events();
    if (record == nullptr || record->deliveryEnabled == enabled) {
        return;
    }
    // Everything held back goes out as a single event, here with the first registration first,
    // whereas FireEvent starts with the last.
    if (enabled && record->event.pendingCount > 0) {
        DeliverEvent(&record->event, false);
        record->event.kinds = 0;
        record->event.pendingCount = 0;
        record->event.value = 0;
    }
    record->deliveryEnabled = enabled;
    if (record->destroyPending && record->delivering == 0) {
        DropEvents();
    }
}

bool NFCurveNode::IsEventDeliveryEnabled() const {
    return Events() != nullptr ? Events()->deliveryEnabled : true;
}

void NFCurveNode::SendValueEvent(int value) {
    if (Events() == nullptr) {
        return;
    }
    // Uses an event of its own, so that changes still pending in the record are neither sent nor
    // cleared. It also goes out while delivery is switched off, as deliveryEnabled is not
    // consulted.
    NFCurveNodeEvent event;
    event.kinds = NFCurveNodeEvent::ValueSent;
    event.pendingCount = 1;
    event.value = value;
    DeliverEvent(&event, true);
    // The record is fetched again after the callbacks have run, and dropped if one of them asked
    // for that and no outer delivery is still running.
    if (Events()->destroyPending && Events()->delivering == 0) {
        DropEvents();
    }
}

// ---- Cloning and copying ----

NFCurveNodeCopySettings NFCurveNode::GetCopySettings() const {
    NFCurveNodeCopySettings settings;
    settings.name = GetName();
    // An invalid display name travels as null, which the name record's constructor turns back into
    // an invalid one.
    settings.userName = GetUserName().IsValid() ? static_cast<const char*>(GetUserName()) : nullptr;
    settings.dataType = GetDataType();
    settings.layerType = layerType;
    settings.layerId = layerId;
    settings.lockCount = GetLockCount();
    settings.rotationOrder = GetRotationOrder();
    settings.quaternionInterpolation = quaternionInterpolation != 0;
    settings.option2 = IsOption2();
    return settings;
}

NFCurveNode* NFCurveNode::CreateCopy(const NFCurveNodeCopySettings& settings) {
    NFCurveNode* node = KeepIfNamed(
        NewOrNoteRefusal<NFCurveNode>(settings.name, settings.userName, settings.dataType,
                                      static_cast<LayerType>(settings.layerType), settings.layerId));
    if (node != nullptr) {
        // The extras are made only for a nonzero count, so copies of unlocked nodes do without
        // that allocation.
        if (settings.lockCount != 0) {
            if (Extras* record = node->GetExtras()) {
                record->lockCount = settings.lockCount;
            }
        }
        node->SetQuaternionInterpolation(settings.quaternionInterpolation);
        node->SetRotationOrder(settings.rotationOrder);
        if (settings.option2) {
            // Sets the flag directly rather than through SetOption2: a node just made has no
            // callbacks to tell.
            node->SetFlag(FlagOption2, true);
        }
    }
    return node;
}

// Copies this node and its subtree, either through CreateLayerCopy or from GetCopySettings.
// copyCurves takes precedence over emptyCurves, and with neither the copy has no curves. The
// caller owns the result, which is null if the top node could not be made.
NFCurveNode* NFCurveNode::CloneEx(bool asLayerCopy, bool copyCurves, bool emptyCurves, int id) const {
    NFCurveNode* node = nullptr;
    if (asLayerCopy) {
        node = CreateLayerCopy(const_cast<NFCurveNode*>(this));
    } else {
        NFCurveNodeCopySettings settings = GetCopySettings();
        if (id != -1) {
            settings.layerId = id;
        }
        node = CreateCopy(settings);
        // A copy with a layer id other than 0 refers to the same base layer as its source, while
        // one with id 0 stays its own base.
        if (node != nullptr && settings.layerId != 0) {
            node->baseLayer = baseLayer;
        }
    }
    if (node == nullptr) {
        return nullptr;
    }
    if (copyCurves && curve != nullptr) {
        NFCurve* copy = NFCurve::Create();
        // A curve copied only in part is discarded, so the new node has either a full copy or no
        // curve.
        if (copy != nullptr && !copy->CopyFrom(*curve, true)) {
            NFCurve::Destroy(copy);
            copy = nullptr;
            NoteMemoryRefusal();
        }
        node->FCurveReplace(copy);
    } else if (emptyCurves && curve != nullptr) {
        node->FCurveReplace(NFCurve::Create());
    }
    // Makes room for all children at once, so that AddChild does not grow the list step by step.
    node->ReserveChildren(GetChildCount());
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == nullptr) {
            continue;
        }
        // The id is handed down, so a given id applies to the whole subtree, and with -1 each node
        // keeps the id of its source.
        NFCurveNode* copy = child->CloneEx(asLayerCopy, copyCurves, emptyCurves, id);
        if (copy != nullptr && node->AddChild(copy) < 0) {
            Destroy(copy);
        }
    }
    return node;
}

void NFCurveNode::CopyFrom(NFCurveNode* from, bool moveCurves) {
    if (from == nullptr || from == this) {
        return;
    }
    CopySettings(from, moveCurves);
    CopyLayers(from, moveCurves);
}

void NFCurveNode::CopySettings(NFCurveNode* from, bool moveCurves) {
    if (from == nullptr || from == this) {
        return;
    }
    specificMethod = from->specificMethod;
    totalMethod = from->totalMethod;
    // If neither node has a candidate, none is allocated. If only this one has, the source's
    // getters supply an infinite time and zeros, which overwrite the stale values.
    if ((from->extras != nullptr && from->extras->candidate) || (extras != nullptr && extras->candidate)) {
        // Without memory for the values the copy holds no valid total.
        if (Candidate* record = GetCandidate()) {
            record->candidateTime = from->GetCandidateTime();
            std::memcpy(record->candidateValues, from->GetCandidateValues(), sizeof record->candidateValues);
        } else {
            totalMethod = CandidateNone;
        }
    }
    if (from->curve != nullptr) {
        if (moveCurves) {
            NFCurve* moved = from->curve;
            // Taken from the source before it is set here, so the curve has one owner at any time.
            // The source fires no event for its loss.
            from->curve = nullptr;
            FCurveSet(moved, true);
        } else if (curve != nullptr) {
            // Copies into the existing curve object, so pointers to it stay valid and no
            // CurveReplaced event is fired by this node.
            curve->CopyFrom(*from->curve, true);
        } else {
            FCurveSet(from->curve->Clone(NFCurve::TimeLineStart, NFCurve::TimeLineStop), true);
        }
    }
    SetLayerType(from->layerType);
    // Children are paired by position, not by name. Where one node has more children than the
    // other, the surplus is left as it is.
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        NFCurveNode* other = from->GetChild(i);
        if (child != nullptr && other != nullptr) {
            child->CopyFrom(other, moveCurves);
        }
    }
}

// ---- Candidate state ----

void NFCurveNode::ClearCandidateOwn(int id, bool alsoFollowing) {
    if (curve != nullptr) {
        curve->ResetEvaluationCache();
    }
    if (extras != nullptr) {
        if (extras->candidate) {
            // The stored values stay, but an infinite time together with CandidateNone in both
            // methods marks them as not valid.
            extras->candidate->candidateTime = NTime::Infinite;
        }
    }
    specificMethod = CandidateNone;
    totalMethod = CandidateNone;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            // Goes through ClearCandidate rather than this method, so that each child first finds
            // its own layer with that id.
            child->ClearCandidate(id, alsoFollowing);
        }
    }
}

int NFCurveNode::ClearCandidate(int id, bool alsoFollowing) {
    int resolved = ResolveLayerId(id);
    NFCurveNode* match = this;
    // Walks the chain on the understanding that layer ids ascend, and gives up at the first larger
    // one. With layers 0, 2 and 5, id 2 stops at the second, while id 3 meets 5 and returns with
    // nothing cleared.
    while (match->layerId != resolved) {
        NFCurveNode* next = match->nextLayer;
        if (next == nullptr || next->layerId > resolved) {
            return 0;
        }
        match = next;
    }
    match->ClearCandidateOwn(resolved, alsoFollowing);
    if (alsoFollowing && match->nextLayer != nullptr) {
        match->nextLayer->ClearLayersFromLast();
    }
    return 0;
}

void NFCurveNode::ClearLayersFromLast() {
    // Walked without recursion: a chain may be long. The layers are listed to be visited last to first;
    // without memory for the list they are visited first to last, which leaves the same: a visit resets only
    // its own layer's candidate, cache and methods (and its children's of the same layer).
    std::size_t length = 0;
    for (const NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        ++length;
    }
    const std::unique_ptr<NFCurveNode*[]> chain(new (std::nothrow) NFCurveNode*[length]);
    if (chain == nullptr) {
        for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
            layer->ClearCandidateOwn(layer->layerId, false);
        }
        return;
    }
    std::size_t index = 0;
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        chain[index++] = layer;
    }
    // index equals the number of layers at this point; the test lowers it before use, so three
    // layers are visited as 2, 1, 0.
    while (index-- > 0) {
        chain[index]->ClearCandidateOwn(chain[index]->layerId, false);
    }
}

} // namespace zyn
