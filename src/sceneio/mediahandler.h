// NZynMediaHandler: the table of image-conversion callbacks, chosen by file extension, through which the
// application converts media files before they are embedded and restores them after they are extracted.
#pragma once

#include "foundation/nstring.h"
#include "foundation/sortedmap.h"

namespace zyn {

class NZynImage;
class NZynObjectManager;

// Answers 0 when it handled the request. Mode 0 prepares an embedding (it may load the pixels into the image,
// clear its original-format flag and change the path); mode 1 restores an extracted image at the path.
using NZynImageConversionCallback = int (*)(int mode, NString& path, NZynImage& image);

class NZynMediaHandler {
public:
    enum Mode : int { ModePrepare = 0, ModeRestore = 1 };

    explicit NZynMediaHandler(NZynObjectManager* manager) : manager(manager) {}
    ~NZynMediaHandler();
    NZynMediaHandler(const NZynMediaHandler&) = delete;
    NZynMediaHandler& operator=(const NZynMediaHandler&) = delete;

    // Ignored for a null callback and for an extension that has one already (the first stays).
    void RegisterCallback(const NString& extension, NZynImageConversionCallback callback);
    // Removes the first entry (in extension order) holding the callback; nothing when none does.
    void UnregisterCallback(NZynImageConversionCallback callback);
    // The callback of the path's extension (any case) with (mode, path, image); false when there is none,
    // else true exactly when it answers 0.
    bool Convert(int mode, NString& path, NZynImage& image);
    int GetCallbackCount() const { return callbacks.GetCount(); }
    NZynObjectManager* GetObjectManager() const { return manager; }

private:
    // Extensions (compared without case) to callbacks; function pointers kept through a small holder
    // because the map keeps data pointers.
    struct Entry {
        NZynImageConversionCallback callback;
    };
    NStringMap callbacks{20};
    NZynObjectManager* manager;
};

}  // namespace zyn
