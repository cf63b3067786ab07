// The AOA, MCD and TRC writers and readers over the marker exporter and importer bases.
#include "formats/motion/markerio.h"

#include <cerrno>
#include <new>
#include <string>

#include "formats/motion/aoafile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trcfile.h"
#include "foundation/directory.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// A new file object opened on the path, or null (a file that fails to open is released).
// A file object whose line buffer memory refused is noted as a refusal: its open fails for memory.
template <class File> bool MadeWithBuffer(File* file) {
    if (file != nullptr && file->GetBufferSize() == 0) {
        NoteMemoryRefusal();
        return false;
    }
    return file != nullptr;
}

template <class File, class... Arguments>
NMarkerFile* OpenMarkerFile(const char* path, const char* mode, Arguments... arguments) {
    File* file = NewOrNoteRefusal<File>(arguments...);
    if (file == nullptr) {
        return nullptr;
    }
    if (!MadeWithBuffer(file) || file->Open(path, mode) != 0) {
        file->Release(0);
        return nullptr;
    }
    return file;
}

template <class File, class... Arguments>
NMarkerFile* OpenMarkerBytes(const void* data, std::size_t size, Arguments... arguments) {
    File* file = NewOrNoteRefusal<File>(arguments...);
    if (file == nullptr) {
        return nullptr;
    }
    if (!MadeWithBuffer(file) || !file->OpenBytes(data, size)) {
        file->Release(0);
        return nullptr;
    }
    return file;
}

// A new file object opened on the path for writing, or null: a file that fails to open keeps why in the
// refusal and is released.
template <class File>
NMarkerFile* OpenWrittenMarkerFile(const char* path, NMotionExporter::OpenRefusal& refusal) {
    File* file = new (std::nothrow) File();
    if (file == nullptr) {
        refusal.memoryShort = true;
        return nullptr;
    }
    errno = 0;
    if (file->Open(path, "w") != 0) {
        // The C library's refusal (a stream's buffer) is told by errno as the failed open left it.
        refusal.memoryShort = errno == ENOMEM || file->GetBufferSize() == 0 ||
                              file->NMotionFile::GetReplacement().GetErrorNumber() == ENOMEM;
        refusal.status = file->NMotionFile::GetReplacement().GetStatus();
        refusal.text = file->NMotionFile::GetReplacement().GetMessage();
        file->Release(0);
        return nullptr;
    }
    return file;
}

constexpr const char* TimeCodeTitle = "Time Code File";

} // namespace

NWriterAoa::NWriterAoa(NZynObjectManager* manager, bool mcd) : NMotionExporter(manager) {
    SetDescription(mcd ? "Superfluo MCD File Exporter" : "Adaptive Optics AOA File Exporter");
}

NMarkerFile* NWriterAoa::CreateMarkerFile(const char* path) {
    return OpenWrittenMarkerFile<NAoaFile>(path, refusal);
}

void NWriterAoa::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
}

NReaderAoa::NReaderAoa(NZynObjectManager* manager, bool mcd) : NMotionImporter(manager), mcd(mcd) {
    SetDescription(mcd ? "Superfluo MCD File Importer" : "Adaptive Optics AOA File Importer");
    SetTag(mcd ? "MCD" : "AOA");
}

NMarkerFile* NReaderAoa::CreateMarkerFile(const char* path) {
    return OpenMarkerFile<NAoaFile>(path, "r", FileTag());
}

NMarkerFile* NReaderAoa::CreateMarkerFileFromMemory(const void* data, std::size_t size) {
    return OpenMarkerBytes<NAoaFile>(data, size, FileTag());
}

void NReaderAoa::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 1);
    options.SetOption(NStreamOptionsMotion::ImportExactZeroAsOccluded, 1);
    options.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 1);
}

NWriterTrc::NWriterTrc(NZynObjectManager* manager) : NMotionExporter(manager) {
    SetDescription("Motion Analysis TRC File Exporter");
}

NMarkerFile* NWriterTrc::CreateMarkerFile(const char* path) {
    return OpenWrittenMarkerFile<NTrcFile>(path, refusal);
}

void NWriterTrc::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::UnusedSegments, 1);
    options.SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 0);
    options.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
}

NMotionExporter::MarkerRules NWriterTrc::GetMarkerRules(const NStreamOptionsMotion&) const {
    MarkerRules rules;
    // A tab or a line end would split the name line into more cells: the name check refuses them. A blank
    // is written as it is and read as "_", which the status text tells.
    rules.namesHeld = true;
    rules.blankReadAsUnderscore = true;
    rules.hasGap = true;
    return rules;
}

const char* NWriterTrc::CheckCounts(int markerCount, const NStreamOptionsMotion&) const {
    return markerCount == 0 ? "TRC files need at least one marker: no marked node was found." : nullptr;
}

NReaderTrc::NReaderTrc(NZynObjectManager* manager) : NMotionImporter(manager) {
    SetDescription("Motion Analysis TRC File Importer");
    SetTag("TRC");
}

NMarkerFile* NReaderTrc::CreateMarkerFile(const char* path) {
    return OpenMarkerFile<NTrcFile>(path, "r");
}

NMarkerFile* NReaderTrc::CreateMarkerFileFromMemory(const void* data, std::size_t size) {
    return OpenMarkerBytes<NTrcFile>(data, size);
}

void NReaderTrc::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::UnusedSegments, 1);
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 1);
    options.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 1);
    LoadTimeCode(options, path);
}

void NReaderTrc::LoadTimeCode(NStreamOptionsMotion& options, const NString& path) {
    try {
        LoadTimeCodeFile(options, path);
    } catch (const std::bad_alloc&) {
        // The start time stays as it was; the refusal is noted for the read to fail for memory.
        NoteMemoryRefusal();
    }
}

void NReaderTrc::LoadTimeCodeFile(NStreamOptionsMotion& options, const NString& path) {
    const NString timeCodePath = ChangeFileExtension(path, TimeCodeExtension);
    const NString display = ExtractFileName(timeCodePath, true);
    if (path.IsEmpty() || !FileExists(timeCodePath)) {
        return;
    }
    const std::string load = std::string("Load ") + display.Buffer() + "?";
    if (options.AskQuestion(TimeCodeTitle, load.c_str(), "Yes", "No", nullptr, 1) != 1) {
        return;
    }
    std::string text;
    if (!ReadTimeCodeLines(timeCodePath, text)) {
        const std::string failed = std::string("Unable to open ") + display.Buffer();
        options.AskQuestion(TimeCodeTitle, failed.c_str(), "Ok", nullptr, nullptr, 0);
        return;
    }
    NTime start;
    if (ParseTimeCode(text.data(), text.size(), start)) {
        options.SetStartTime(start);
    } else {
        const std::string invalid = std::string(display.Buffer()) + " is invalid";
        options.AskQuestion(TimeCodeTitle, invalid.c_str(), "Ok", nullptr, nullptr, 0);
    }
}

} // namespace zyn
