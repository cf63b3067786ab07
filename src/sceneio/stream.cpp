// NStream and the stream functions.
#include "sceneio/stream.h"

#include <mutex>

#include "foundation/directory.h"
#include "foundation/system.h"
#include "objectmodel/factorytree.h"

namespace zyn {

// Moves a 64-bit value to or from a file through a stream class that the object factory picks by
// the file's extension. ReadThroughStream and WriteThroughStream make the stream, hand it the
// value, run ReadObject or WriteObject, end the transfer if that succeeded and destroy the stream.
// Opening requires the file to exist, under its own name or in the system folder, while creating
// does not. The system folder is shared by all callers and guarded by a mutex.
ZYN_DEFINE_CLASS_ID(NStream, NObject)

void NStream::SetFileName(const char* text) {
    fileName = text != nullptr ? text : "";
}

const char* NStream::GetFileName() {
    return fileName;
}

bool NStream::FileExists() {
    // The qualification is needed: inside the class the bare name finds this method, which takes
    // no argument, and hides the free function.
    return zyn::FileExists(fileName);
}

bool NStream::CanOpen() {
    return FileExists();
}

int64_t NStream::GetFormatId() {
    return 0;
}

int64_t NStream::GetFormatVersion() {
    return 0;
}

void NStream::ResetTransfer() {}

// A stream class that does not override this makes WriteThroughStream answer false.
bool NStream::WriteObject(const NPlugReference&) {
    return false;
}

// A stream class that does not override this makes ReadThroughStream answer 0.
bool NStream::ReadObject(const NPlugReference&) {
    return false;
}

bool NStream::EndTransfer() {
    return false;
}

bool NStream::IsTransferring() {
    return false;
}

namespace {

std::mutex systemFolderLock;
NString systemFolder;
bool systemFolderSet = false;

// The lower-cased extension of the file-name part; "" when it has none.
NString LowerExtension(const NString& name) {
    int slash = name.FindOneOf("/\\");
    int last = -1;
    for (int at = slash; at >= 0; at = name.FindOneOf("/\\", at + 1)) {
        last = at;
    }
    int dot = name.ReverseFind('.');
    // A dot before the last separator belongs to a folder: "dir.v2/Shot" gives "", while
    // "dir.v2/Shot.FBX" gives "fbx".
    if (dot < 0 || dot < last) {
        return NString("");
    }
    return name.Mid(dot + 1).Lower();
}

NStream* MakeStream(const char* fileName, const char* factoryPath) {
    NString extension = LowerExtension(NString(fileName != nullptr ? fileName : ""));
    NPlug* made = CreateObjectByName(factoryPath != nullptr ? factoryPath : "", extension, nullptr, nullptr,
                                     nullptr, 0);
    if (made == nullptr) {
        return nullptr;
    }
    // The factory may answer an object of another class, so the class is tested before the cast to
    // NStream.
    if (!made->Is(NStream::ClassIndex())) {
        made->Destroy();
        return nullptr;
    }
    return static_cast<NStream*>(made);
}

} // namespace

NPlugReference OpenStreamForFile(const char* fileName, const char* factoryPath, bool alsoSystemFolder) {
    NStream* stream = MakeStream(fileName, factoryPath);
    if (stream == nullptr) {
        return NPlugReference();
    }
    NString name(fileName != nullptr ? fileName : "");
    stream->SetFileName(name);
    if (stream->FileExists()) {
        return NPlugReference(stream);
    }
    if (alsoSystemFolder) {
        // The second try reuses the same stream under a longer name: with the folder
        // "/app/system", "a.fbx" becomes "/app/system/a.fbx". The stream keeps whichever name was
        // found.
        NString inSystem = GetStreamSystemFolder();
        inSystem += "/";
        inSystem += name;
        stream->SetFileName(inSystem);
        if (stream->FileExists()) {
            return NPlugReference(stream);
        }
    }
    stream->Destroy();
    return NPlugReference();
}

NPlugReference CreateStreamForFile(const char* fileName, const char* factoryPath) {
    NStream* stream = MakeStream(fileName, factoryPath);
    if (stream == nullptr) {
        return NPlugReference();
    }
    stream->SetFileName(fileName);
    return NPlugReference(stream);
}

int64_t ReadThroughStream(const char* fileName, int64_t value, const char* factoryPath,
                          bool alsoSystemFolder) {
    NPlugReference handle = OpenStreamForFile(fileName, factoryPath, alsoSystemFolder);
    NStream* stream = static_cast<NStream*>(handle.GetPlug());
    if (stream == nullptr) {
        return 0;
    }
    stream->SetValue(value);
    int64_t result = 0;
    if (stream->ReadObject(NPlugReference())) {
        // The value is taken before the transfer ends and the stream is destroyed. A result of 0
        // can mean a failed read as well as a stream whose value is 0.
        result = stream->GetValue();
        stream->EndTransfer();
    }
    stream->Destroy();
    return result;
}

bool WriteThroughStream(const char* fileName, int64_t value, const char* factoryPath) {
    NPlugReference handle = CreateStreamForFile(fileName, factoryPath);
    NStream* stream = static_cast<NStream*>(handle.GetPlug());
    if (stream == nullptr) {
        return false;
    }
    stream->SetValue(value);
    bool written = stream->WriteObject(NPlugReference());
    // The transfer is ended only after a successful write, just as on reading.
    if (written) {
        stream->EndTransfer();
    }
    stream->Destroy();
    return written;
}

bool SetStreamSystemFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(systemFolderLock);
    systemFolder = folder != nullptr ? folder : "";
    // A flag of its own, not the text, tells whether a folder is set, so an empty folder counts as
    // set and is not replaced by the default.
    systemFolderSet = folder != nullptr;
    return true;
}

NString GetStreamSystemFolder() {
    // The lock covers both the first filling and the copy that is returned, so no thread sees the
    // folder before "/system" has been added.
    std::lock_guard<std::mutex> guard(systemFolderLock);
    if (!systemFolderSet) {
        systemFolder = GetApplicationFolder();
        systemFolder += "/system";
        systemFolderSet = true;
    }
    return systemFolder;
}

}  // namespace zyn
