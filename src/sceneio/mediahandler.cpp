// NZynMediaHandler: registration and lookup of conversion callbacks.
#include "sceneio/mediahandler.h"

#include <new>

#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

NZynMediaHandler::~NZynMediaHandler() {
    // The map holds bare data pointers to holders made in RegisterCallback, so each is deleted
    // through its real type before the map is emptied.
    for (int i = 0; i < callbacks.GetCount(); ++i) {
        delete static_cast<Entry*>(callbacks.GetAt(i));
    }
    callbacks.Clear();
}

void NZynMediaHandler::RegisterCallback(const NString& extension, NZynImageConversionCallback callback) {
    if (callback == nullptr || callbacks.Find(extension.Buffer()) != nullptr) {
        return;
    }
    auto* entry = new (std::nothrow) Entry{callback};
    // A negative index means the map did not take the holder, which is then still owned here and
    // freed; after a failed allocation the delete gets null and does nothing. Either way the
    // extension stays without a callback.
    if (entry == nullptr || callbacks.Add(extension.Buffer(), entry) < 0) {
        delete entry;
    }
}

void NZynMediaHandler::UnregisterCallback(NZynImageConversionCallback callback) {
    for (int i = 0; i < callbacks.GetCount(); ++i) {
        auto* entry = static_cast<Entry*>(callbacks.GetAt(i));
        if (entry != nullptr && entry->callback == callback) {
            // The entry leaves the map before its holder is deleted, so the map never keeps a
            // dangling pointer. A callback registered for two extensions needs two calls to be
            // gone.
            callbacks.RemoveAt(i);
            delete entry;
            return;
        }
    }
}

bool NZynMediaHandler::Convert(int mode, NString& path, NZynImage& image) {
    NString extension = ExtractFileExtension(path);
    // An invalid string means that memory was refused, not that the path has no extension; noting
    // it lets a caller tell this false from a missing callback.
    if (!extension.IsValid()) {
        NoteMemoryRefusal();
        return false;
    }
    auto* entry = static_cast<Entry*>(callbacks.Find(extension.Buffer()));
    if (entry == nullptr) {
        return false;
    }
    return entry->callback(mode, path, image) == 0;
}

}  // namespace zyn
