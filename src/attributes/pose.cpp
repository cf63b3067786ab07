// Bind and rest poses: the records with their name index, the bind-pose check across the manager's scenes,
// and the look-ups over every scene's poses.
#include "attributes/pose.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/scenestart.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace zyn {

// Stores named matrices as bind or rest poses and answers look-ups by name within one pose or
// across all scenes of a manager. The pose owns its records, and firstIndex maps each name to the
// lowest record number bearing it. Add, Remove and SetNodeName have to keep that map and the
// record array in step, also when memory runs out halfway. The animatable properties live in a
// separate holder object, to which the pose forwards its property and curve calls and from which
// it detaches itself when destroyed.
ZYN_DEFINE_CLASS_ID(NZynPoseProperties, NZynPropertyHandler)

namespace {

// Both constants have static lifetime, so the accessors can hand out their addresses for an index
// outside the records.
const char EmptyName[] = "";
const NZynMatrix44 IdentityMatrix;

bool MatricesEqual(const NZynMatrix44& a, const NZynMatrix44& b) {
    const double* x = a;
    const double* y = b;
    // The tolerance is an absolute difference per element. Two equal infinities also count as
    // different, since their difference is NaN.
    for (int i = 0; i < 16; ++i) {
        // Written so that a NaN element never compares equal.
        if (!(std::fabs(x[i] - y[i]) <= NZynPose::MatrixTolerance)) {
            return false;
        }
    }
    return true;
}

} // namespace

NZynPoseProperties::NZynPoseProperties(NZynPose* pose) : owner(pose) {
    StartSceneLayer();
}

void NZynPoseProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

const char* const NZynPose::ErrorTexts[ErrorCount] = {"Error"};

NZynPose::NZynPose(NZynObjectManager* manager, const char* name, bool bind)
    : NZynTakeNodeContainer(manager, name, &error), type(bind ? TypeBind : TypeRest) {
    properties = new NZynPoseProperties(this);
    properties->SetTakeNodeContainer(this);
}

NZynPose::~NZynPose() {
    UnbindAllCurves();
    // The member is cleared and the holder loses its owner before Destroy runs, so neither side
    // still points to the other while the holder goes.
    NZynPoseProperties* holder = properties;
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
    for (int i = 0; i < records.GetCount(); ++i) {
        delete records[i];
    }
}

void NZynPose::PreDestroy() {
    if (properties != nullptr) {
        properties->DisconnectAllObject();
    }
}

void NZynPose::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

void NZynPose::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynPose::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynPose::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

// ---- Records ----

bool NZynPose::Check(const char* name, const NZynMatrix44& matrix, int& index) const {
    // Three outcomes: an unknown name answers true with index -1, a matching matrix true with the
    // record's index, and a differing matrix false. Only the first record of the name is compared.
    const auto found = firstIndex.find(std::string_view(name));
    if (found == firstIndex.end()) {
        index = -1;
        return true;
    }
    index = found->second;
    return MatricesEqual(records[index]->matrix, matrix);
}

int NZynPose::Add(const char* name, const NZynMatrix44* matrix, bool local) {
    if (name == nullptr || matrix == nullptr) {
        return -1;
    }
    int index = -1;
    // A bind pose may not contradict another bind pose on the same name, so each one in every
    // scene of the manager is asked before anything is stored. Rest poses skip this.
    if (IsBindPose()) {
        NZynObjectManager* manager = GetObjectManager();
        const int sceneCount = manager != nullptr ? manager->GetSceneCount() : 0;
        for (int s = 0; s < sceneCount; ++s) {
            NZynScene* scene = manager->GetScene(s);
            for (int p = 0; p < scene->GetPoseCount(); ++p) {
                NZynPose* other = scene->GetPose(p);
                if (other != this && other->IsBindPose() && !other->Check(name, *matrix, index)) {
                    return -1;
                }
            }
        }
    }
    // This call sets index anew in every case, so a record number left over from another pose's
    // Check is not mistaken for one of this pose.
    if (!Check(name, *matrix, index)) {
        return -1;
    }
    // Adding the same name and matrix again stores nothing; the existing record keeps its own
    // local flag.
    if (index >= 0) {
        return index;
    }
    try {
        // The smart pointer owns the record until the array has taken it, so the early returns
        // free it. index is still -1 here, which tells the handler below that nothing was
        // appended.
        std::unique_ptr<Record> record(new Record{NString(name), *matrix, local});
        if (!record->name.IsValid()) {
            NoteMemoryRefusal();
            return -1;
        }
        index = records.Add(record.get());
        if (index < 0) {
            return -1;
        }
        record.release();
        // If this throws, the record is already in the array and no longer owned by the smart
        // pointer; the handler sees index >= 0, takes it out again and deletes it.
        firstIndex.emplace(name, index);
    } catch (const std::bad_alloc&) {
        if (index >= 0) {
            delete records.RemoveLast();
        }
        NoteMemoryRefusal();
        return -1;
    }
    return index;
}

// Names can repeat, because SetNodeName may give a record a name that another one already has.
int NZynPose::NextOfName(const char* name, int after) const {
    for (int i = after + 1; i < records.GetCount(); ++i) {
        if (std::strcmp(records[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Reads the name from the record, so it has to run while the record is still in place under its
// old name.
void NZynPose::DropFromIndex(int index) {
    const char* name = records[index]->name;
    const auto found = firstIndex.find(std::string_view(name));
    if (found == firstIndex.end() || found->second != index) {
        return;
    }
    // The record was the first of its name: the next one of that name takes its place.
    const int next = NextOfName(name, index);
    if (next >= 0) {
        found->second = next;
    } else {
        firstIndex.erase(found);
    }
}

void NZynPose::Remove(int index) {
    if (index < 0 || index >= records.GetCount()) {
        return;
    }
    // The index is brought up to date in place, which needs no memory: an entry's text is never made anew.
    DropFromIndex(index);
    for (auto& entry : firstIndex) {
        if (entry.second > index) {
            --entry.second;
        }
    }
    delete records.RemoveAt(index);
}

int NZynPose::Find(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    const auto found = firstIndex.find(std::string_view(name));
    return found != firstIndex.end() ? found->second : -1;
}

const char* NZynPose::GetNodeName(int index) const {
    if (index < 0 || index >= records.GetCount()) {
        return EmptyName;
    }
    return records[index]->name;
}

NString* NZynPose::SetNodeName(int index, const char* name) {
    if (index < 0 || index >= records.GetCount()) {
        return nullptr;
    }
    // A null name only reads, answering the current text, while an empty one is refused. The
    // pointer leads into the record, so it is good only as long as the record lives.
    if (name != nullptr) {
        if (name[0] == '\0') {
            return nullptr;
        }
        Record* record = records[index];
        if (std::strcmp(record->name, name) == 0) {
            return &record->name;
        }
        // The new text and the index entry of the name are made first; without memory for either the
        // record and the index stay as they were, the refusal noted.
        NString renamed(name);
        if (!renamed.IsValid()) {
            NoteMemoryRefusal();
            return nullptr;
        }
        // The entry of the new name must end at the lowest record bearing it. With names A, B, C,
        // renaming record 0 to C moves C from 2 to 0, while renaming record 2 to A leaves A at 0.
        const auto found = firstIndex.find(std::string_view(name));
        if (found == firstIndex.end()) {
            try {
                firstIndex.emplace(name, index);
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                return nullptr;
            }
        } else if (found->second > index) {
            found->second = index;
        }
        // The old name's entry is released only now that nothing further can run out of memory,
        // and before the record's text is replaced.
        DropFromIndex(index);
        record->name = std::move(renamed);
    }
    return &records[index]->name;
}

const NZynMatrix44* NZynPose::GetMatrix(int index) const {
    if (index < 0 || index >= records.GetCount()) {
        return &IdentityMatrix;
    }
    return &records[index]->matrix;
}

bool NZynPose::IsLocalMatrix(int index) const {
    return index >= 0 && index < records.GetCount() && records[index]->local;
}

// ---- Look-ups over the manager's scenes ----

bool NZynPose::FindNodes(NZynObjectManager* manager, const char* name, int kind,
                         NBlockArray<NZynPose*>& poses, NBlockArray<int>& indices) {
    if (manager == nullptr || name == nullptr) {
        return false;
    }
    bool found = false;
    for (int s = 0; s < manager->GetSceneCount(); ++s) {
        NZynScene* scene = manager->GetScene(s);
        for (int p = 0; p < scene->GetPoseCount(); ++p) {
            NZynPose* pose = scene->GetPose(p);
            // Kind 1 keeps bind poses, kind 2 rest poses, and 0 takes both.
            if ((kind == 1 && !pose->IsBindPose()) || (kind == 2 && pose->IsBindPose())) {
                continue;
            }
            const int index = pose->Find(name);
            if (index >= 0) {
                // The two lists run in parallel, at most one pair per pose with the first record
                // of the name. They are not emptied first, so results are appended to what the
                // caller passes in.
                poses.Add(pose);
                indices.Add(index);
                found = true;
            }
        }
    }
    return found;
}

bool NZynPose::FindPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                             NBlockArray<int>& indices) {
    return FindNodes(manager, name, 0, poses, indices);
}

bool NZynPose::FindBindPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                                 NBlockArray<int>& indices) {
    return FindNodes(manager, name, 1, poses, indices);
}

bool NZynPose::FindRestPoseNodes(NZynObjectManager* manager, const char* name, NBlockArray<NZynPose*>& poses,
                                 NBlockArray<int>& indices) {
    return FindNodes(manager, name, 2, poses, indices);
}

void NZynPose::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

}  // namespace zyn
