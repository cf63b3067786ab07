// NIOBase: error table, file name and status forwarding of the front ends.
#include "sceneio/iofrontend.h"

#include "fileformat/zynfile.h"
#include "sceneio/iobase.h"
#include "sceneio/streamoptions.h"

namespace zyn {

// The texts stand in the order of ErrorCode, because a code is the index of its text: code 10,
// ErrorStreamOptionsNotSet, finds "Stream options not set". A new code needs its text at the same
// position. The last two are taken from NWriter's table, so a refused name or value reads the same
// from a writer and from a front end.
const char* const NIOBase::ErrorTexts[NIOBase::ErrorCodeCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Uninitialized filename, use method Initialize(nCharPtr pFilename) first",
    "Unidentified error",
    "Index out of range",
    "Password error",
    "Stream options not set",
    NWriter::ErrorTexts[NWriter::ErrorNameNotWritable],
    NWriter::ErrorTexts[NWriter::ErrorValueNotWritable],
};

NIOBase::NIOBase(NZynObjectManager* manager) : error(ErrorTexts, ErrorCodeCount), manager(manager) {}

NIOBase::~NIOBase() = default;

bool NIOBase::Initialize(const char* name) {
    SetFileNameText(name);
    return true;
}

NString NIOBase::GetFileName() {
    return fileName;
}

void NIOBase::ReportStatus(int kind, const char* text, const char* detail, float percent) {
    // TakeStatusFrom clears the receiver, so progress reported after a transfer ends here before a
    // message is built.
    if (statusReceiver == nullptr) {
        return;
    }
    // A null text counts as empty: with the detail "a.png" the message is then " - a.png".
    NString message(text != nullptr ? text : "");
    if (detail != nullptr && detail[0] != 0) {
        message += " - ";
        message += detail;
    }
    statusReceiver->ReportStatus(kind, message.Buffer(), percent);
}

void NIOBase::DestroyStreamOptions(NStreamOptions* options) {
    if (options != nullptr) {
        options->Destroy();
    }
}

// The options are tested first, so when both arguments are null the error is code 10, not 4.
bool NIOBase::StoreArgumentsSet(const NStreamOptions* options, const NZynObjectStore* store) {
    if (options == nullptr) {
        GetError().SetLastErrorID(ErrorStreamOptionsNotSet);
        return false;
    }
    if (store == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotCreated);
        return false;
    }
    return true;
}

void NIOBase::GetCurrentVersion(int& major, int& minor, int& revision) {
    NZynFile::SplitVersion(CurrentVersion, major, minor, revision);
}

}  // namespace zyn
