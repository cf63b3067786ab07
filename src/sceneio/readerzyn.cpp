// NReaderZyn: opening and closing, the layout choice, the read options with the summary (reading it,
// building it in memory for a file that lacks one, rewriting it on request), the order of a whole read and
// the password check.
#include "sceneio/readerzyn.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "fileformat/zynformat.h"
#include "foundation/directory.h"
#include "foundation/eventhub.h"
#include "foundation/feedback.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "objectmodel/classid.h"
#include "scene/objectmanager.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "scene/thumbnail.h"
#include "sceneio/iofrontend.h"
#include "sceneio/objecttable.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The version of the current section split, and whether it calls for the version-5 layout without a look
// at its records: 1 version 5, 0 version 6, -1 undecided (5.8.0 exactly).
int LayoutByVersion(int version) {
    int major = 0;
    int minor = 0;
    int revision = 0;
    NZynFile::SplitVersion(version, major, minor, revision);
    if (major != 5) {
        return major < 5 ? 1 : 0;
    }
    if (minor != 8) {
        return minor < 8 ? 1 : 0;
    }
    return revision != 0 ? 0 : -1;
}

// Deletes options that a failed call made.
void DeleteOptions(NStreamOptionsZyn* options) {
    delete options;
}

} // namespace

NReader* CreateReaderZyn(NZynObjectManager* manager, NIOBase* owner) {
    return new (std::nothrow) NReaderZyn(manager, owner);
}

NReaderZyn::NReaderZyn(NZynObjectManager* manager, NIOBase* owner) : NSceneReader(manager, owner) {}

NReaderZyn::~NReaderZyn() {
    if (store != nullptr) {
        store->Close();
        delete store;
        store = nullptr;
    }
}

void NReaderZyn::ReportStatus(const char* text, float percent) {
    if (NIOBase* owner = GetStatusOwner()) {
        owner->ReportStatus(0, text, nullptr, percent);
    }
}

// ---- Opening and closing ----

bool NReaderZyn::PrepareStore() {
    hasCameraResolution = false;
    if (store == nullptr) {
        store = NZynObjectStore::Create();
        if (store == nullptr) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified,
                                  [] { return std::string("the object store of the file"); });
            return false;
        }
    }
    store->SetMaxPasswordIterations(limits.maxPasswordIterations);
    return true;
}

bool NReaderZyn::FinishOpen(bool opened, const NZynHeaderInfo& header) {
    if (!opened) {
        int code = store->GetLastErrorID();
        GetError().SetLastError(code >= ErrorFileCorrupted && code <= ErrorFileNotCreated ? code
                                                                                          : ErrorUnidentified,
                                store->GetLastErrorString());
        return false;
    }
    if (header.cameraResolutionW != 0.0 && header.cameraResolutionH != 0.0 &&
        !header.cameraResolutionMode.IsEmpty()) {
        hasCameraResolution = true;
        cameraName = header.cameraName;
        cameraMode = header.cameraResolutionMode;
        cameraWidth = header.cameraResolutionW;
        cameraHeight = header.cameraResolutionH;
    }
    return true;
}

void NReaderZyn::TakeSelectionFailure() {
    const int code = store->GetLastErrorID();
    if (code < 0) {
        return;
    }
    const char* text = store->GetLastErrorString();
    if (code == NZynFile::ErrorCorrupted) {
        GetError().SetLastError(ErrorFileCorrupted,
                                text != nullptr && *text != '\0' ? text : ErrorTexts[ErrorFileCorrupted]);
    } else {
        GetError().SetLastError(ErrorUnidentified, text);
    }
}

bool NReaderZyn::FileOpen(const char* fileName) {
    if (!PrepareStore()) {
        return false;
    }
    // A name that memory refused to copy would leave the current folder alone as the path, and the open
    // would try another file: a shortage, the open tried on nothing.
    const NString name(fileName != nullptr ? fileName : "");
    const NString path = name.IsValid() ? CombinePath(GetCurrentDirectoryPath(), name) : NString();
    if (!name.IsValid() || !path.IsValid()) {
        NoteMemoryRefusal();
        return false;
    }
    NZynHeaderInfo header;
    return FinishOpen(store->Open(path, false, false, &header), header);
}

bool NReaderZyn::FileOpenMemory(const void* data, size_t size) {
    if (!PrepareStore()) {
        return false;
    }
    NZynHeaderInfo header;
    return FinishOpen(store->OpenMemory(data, static_cast<int64_t>(size), false, false, &header), header);
}

void NReaderZyn::RemoveExtractedMedia() {
    for (const NString& name : extractedMedia) {
        RemoveFile(name);
    }
    extractedMedia.clear();
    if (store != nullptr && !store->GetMemoryMediaFolder().IsEmpty()) {
        memoryMediaFolder = store->GetMemoryMediaFolder();
    }
    if (!memoryMediaFolder.IsEmpty()) {
        // The folder was made for this image alone (mkdtemp): what it holds is this read's.
        RemoveDirectoryTree(memoryMediaFolder, false);
        memoryMediaFolder.Empty();
    }
}

bool NReaderZyn::FileClose() {
    if (store == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    if (!store->GetMemoryMediaFolder().IsEmpty()) {
        memoryMediaFolder = store->GetMemoryMediaFolder();
    }
    bool closed = store->Close();
    if (!closed) {
        int code = store->GetLastErrorID();
        if (code == NZynFile::ErrorNotOpened) {
            GetError().SetLastErrorID(ErrorFileNotOpened);
        } else {
            GetError().SetLastError(ErrorUnidentified, store->GetLastErrorString());
        }
    }
    delete store;
    store = nullptr;
    return closed;
}

int NReaderZyn::GetFileFormat() const {
    if (store == nullptr) {
        return -1;
    }
    return store->IsEncrypted() ? 2 : store->IsBinary() ? 1 : 0;
}

void NReaderZyn::GetFileVersion(int& major, int& minor, int& revision) {
    major = minor = revision = 0;
    if (store != nullptr) {
        NZynFile::SplitVersion(store->GetSectionVersion(0), major, minor, revision);
    }
}

bool NReaderZyn::GetCurrentCameraResolution(NString& name, NString& mode, double& width,
                                            double& height) const {
    if (hasCameraResolution) {
        name = cameraName;
        mode = cameraMode;
        width = cameraWidth;
        height = cameraHeight;
    }
    return hasCameraResolution;
}

// ---- Layout ----

void NReaderZyn::ChooseLayout(bool selectSection) {
    int byVersion = LayoutByVersion(store->GetSectionVersion(0));
    if (byVersion >= 0) {
        store->SetLegacyLayout(byVersion == 1);
        return;
    }
    if (selectSection && !store->SelectMainSection()) {
        return;
    }
    store->SetLegacyLayout(store->FieldGetInstanceCount(T::Definitions) == 0);
    if (selectSection) {
        store->EndSection();
    }
}

// ---- Summary ----

bool NReaderZyn::ReadSummary(int& sectionIndex) {
    int found = -1;
    for (int i = store->GetAppendedSectionCount() - 1; i >= 0; --i) {
        if (!store->SelectAppendedSection(i)) {
            store->GetError().ClearError();
            continue;
        }
        if (store->FieldGetInstanceCount(T::Summary) > 0) {
            found = i;
            break;
        }
        store->EndSection();
    }
    if (found < 0) {
        return false;
    }
    sectionIndex = found;
    if (store->FieldReadBegin(T::Summary)) {
        if (store->FieldReadBlockBegin()) {
            int version = store->FieldReadI(T::Version, 100);
            currentOptions->SetTemplate(store->FieldReadI(T::Template, 0) != 0);
            currentOptions->SetPasswordEnabled(store->FieldReadI(T::PasswordProtection, 0) != 0);
            if (store->FieldReadBegin(T::ContentCount)) {
                if (store->FieldReadBlockBegin()) {
                    for (int i = 0; i < NStreamOptionsZyn::ContentCountCount; ++i) {
                        currentOptions->SetContentCount(i, store->FieldReadI(T::ContentCountNames[i], 0));
                    }
                    store->FieldReadBlockEnd();
                }
                store->FieldReadEnd();
            }
            if (version >= 101) {
                if (NZynSceneInfo* old = currentOptions->GetSceneInfo()) {
                    GetObjectManager()->DestroySceneInfo(old);
                }
                currentOptions->SetSceneInfo(ReadSceneInfo());
            }
            ReadTakeList();
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    store->EndSection();
    return true;
}

bool NReaderZyn::OpenTakeFile(const NString& fileName, NZynFile& takeFile) {
    // Only the file-name part, beside the scene file, and only a regular file: a name from the file must
    // not reach elsewhere, nor block the read on a device or a pipe.
    NString shortName = ExtractFileName(fileName, true);
    if (shortName.IsEmpty() || shortName == "." || shortName == ".." || store->GetFolder().IsEmpty()) {
        return false;
    }
    // The open takes only a regular file. One that memory kept from opening (its path, its stream, its text)
    // is a shortage, counted so that the read fails for memory, not a take file that is not there.
    const NRefusalOutcome opened = RunCountingRefusals(
        [&] { return takeFile.OpenExact(CombinePath(store->GetFolder(), shortName), false, true, nullptr); });
    if (!opened.done) {
        if (opened.FailedForMemory() && !opened.refused) {
            NoteMemoryRefusal();
        }
        return false;
    }
    // A text that holds nothing past its header (none of it when empty) was cut before its takes began.
    int records = takeFile.FieldGetCount();
    for (const char* header : {ZynFormat::HeaderExtension, ZynFormat::FileIdField,
                               ZynFormat::CreationTimeField, ZynFormat::CreatorField}) {
        records -= takeFile.FieldGetInstanceCount(header) > 0 ? 1 : 0;
    }
    if (!takeFile.IsBinary() && records <= 0) {
        takeFile.GetError().SetLastError(NZynFile::ErrorCorrupted,
                                         "File is corrupted: the file ends inside its header");
        return false;
    }
    return true;
}

bool NReaderZyn::ReadTakeFile(const NString& fileName, NZynTakeInfo& info) {
    TakeFileUse& use = UseTakeFile(fileName);
    if (!use.opened) {
        ReleaseTakeFile(fileName);
        return false;
    }
    NZynFile& takeFile = *use.file;
    info.description = takeFile.FieldReadS(T::Comments, "");
    NTimeSpan local = takeFile.FieldReadTimeSpan(T::LocalTime);
    NTimeSpan reference = takeFile.FieldReadTimeSpan(T::ReferenceTime);
    info.localTimeStart = local.GetStart();
    info.localTimeStop = local.GetStop();
    info.referenceTimeStart = reference.GetStart();
    info.referenceTimeStop = reference.GetStop();
    ReleaseTakeFile(fileName);
    return true;
}

void NReaderZyn::ReadTakeList() {
    currentOptions->DeleteTakeInfos();
    currentOptions->SetCurrentTakeName("");
    if (!store->FieldReadBegin(T::Takes)) {
        return;
    }
    bool currentFound = false;
    if (store->FieldReadBlockBegin()) {
        NString current = store->FieldReadS(T::Current, "");
        currentOptions->SetCurrentTakeName(current);
        // Take files belong to the version-5 layout only.
        bool legacyFile = LayoutByVersion(store->GetSectionVersion(0)) != 0;
        if (legacyFile) {
            CountTakeFileUses([](const NString&) { return true; });
        }
        while (store->FieldReadBegin(T::Take)) {
            auto* info = new (std::nothrow) NZynTakeInfo();
            if (info == nullptr) {
                NoteMemoryShort("the takes of the file");
                store->FieldReadEnd();
                break;
            }
            info->name = store->FieldReadS();
            if (store->FieldReadBlockBegin()) {
                bool fromBlock = true;
                if (store->FieldReadBegin(T::FileName)) {
                    NString fileName = store->FieldReadS();
                    store->FieldReadEnd();
                    // A take file beside the scene holds the take's comments and spans; without it, a file
                    // older than version 2000 keeps the defaults.
                    if (legacyFile) {
                        fromBlock = (!ReadTakeFile(fileName, *info) || TakeFileHoldsNoTake(fileName)) &&
                                    store->IsVersion2000OrLater();
                    }
                }
                if (fromBlock) {
                    info->description = store->FieldReadS(T::Comments, "");
                    NTimeSpan local = store->FieldReadTimeSpan(T::LocalTime);
                    NTimeSpan reference = store->FieldReadTimeSpan(T::ReferenceTime);
                    info->localTimeStart = local.GetStart();
                    info->localTimeStop = local.GetStop();
                    info->referenceTimeStart = reference.GetStart();
                    info->referenceTimeStop = reference.GetStop();
                    info->SetTakeThumbnail(ReadThumbnail());
                }
                store->FieldReadBlockEnd();
            }
            info->importName = info->name;
            if (info->name == current) {
                currentFound = true;
            }
            if (!currentOptions->AddTakeInfo(info)) {
                NoteMemoryShort("the takes of the file");
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    ClearTakeFiles();
    if (!currentFound) {
        NZynTakeInfo* first = currentOptions->GetTakeInfo(0);
        currentOptions->SetCurrentTakeName(first != nullptr ? first->name.Buffer() : "");
    }
}

void NReaderZyn::ReadContentInformation() {
    store->FieldReadResetPosition();
    currentOptions->SetPasswordEnabled(store->HasPasswordId());
    ReportStatus("Retrieving content information", 0.0f);
    currentOptions->SetContentCount(NStreamOptionsZyn::ModelCount,
                                    store->FieldGetInstanceCount(T::KindModel));
    const std::string_view templateName(T::TemplateNodeName);
    while (store->FieldReadBegin(T::KindModel)) {
        NString name = store->FieldReadS();
        store->FieldReadEnd();
        std::string_view text(name.Buffer(), static_cast<size_t>(name.GetLen()));
        size_t colon = text.rfind(':');
        if ((colon == std::string_view::npos ? text : text.substr(colon + 1)) == templateName) {
            currentOptions->SetTemplate(true);
            break;
        }
    }
    currentOptions->SetContentCount(NStreamOptionsZyn::DeviceCount, store->FieldGetInstanceCount(T::Device));
    currentOptions->SetContentCount(NStreamOptionsZyn::CharacterCount,
                                    store->FieldGetInstanceCount(T::CharacterSection));
    currentOptions->SetContentCount(NStreamOptionsZyn::ActorCount,
                                    store->FieldGetInstanceCount(T::ActorSection));
    int constraints = 0;
    if (store->FieldReadBegin(T::Constraints)) {
        if (store->FieldReadBlockBegin()) {
            while (store->FieldReadBegin(T::Group)) {
                if (store->FieldReadBlockBegin()) {
                    constraints += store->FieldGetInstanceCount(T::KindConstraint);
                    store->FieldReadBlockEnd();
                }
                store->FieldReadEnd();
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    currentOptions->SetContentCount(NStreamOptionsZyn::ConstraintCount, constraints);
    int clips = 0;
    ForEachMediaClip([](const NString&) { return true; }, [&](const NString&) { ++clips; });
    currentOptions->SetContentCount(NStreamOptionsZyn::MediaCount, clips);
    ReadTakeList();
    if (store->FieldReadBegin(T::SceneGenericPersistence)) {
        if (store->FieldReadBlockBegin()) {
            if (NZynSceneInfo* old = currentOptions->GetSceneInfo()) {
                GetObjectManager()->DestroySceneInfo(old);
            }
            currentOptions->SetSceneInfo(ReadSceneInfo());
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    store->FieldReadResetPosition();
}

void NReaderZyn::ForEachMediaClip(const std::function<bool(const NString&)>& wanted,
                                  const std::function<void(const NString&)>& visit) {
    if (!store->FieldReadBegin(T::SectionMedia)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        if (store->FieldReadBegin(T::KindVideo)) {
            if (store->FieldReadBlockBegin()) {
                while (store->FieldReadBegin(T::KindVideo)) {
                    NString name = store->FieldReadS();
                    if (wanted(name) && store->FieldReadBlockBegin()) {
                        if (store->FieldReadS(T::Type, "") == T::TypeClip) {
                            visit(name);
                        }
                        store->FieldReadBlockEnd();
                    }
                    store->FieldReadEnd();
                }
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

NZynSceneInfo* NReaderZyn::ReadSceneInfo() {
    NZynSceneInfo* info = nullptr;
    if (!store->FieldReadBegin(T::SceneInfo)) {
        return nullptr;
    }
    if (store->FieldReadBlockBegin()) {
        if (store->FieldReadS(T::Type, "").CompareNoCase(T::TypeUserData) == 0) {
            info = GetObjectManager()->CreateSceneInfo();
            if (info != nullptr) {
                store->FieldReadI(T::Version, 0);
                info->SetSceneThumbnail(ReadThumbnail());
                if (store->FieldReadBegin(T::MetaData)) {
                    if (store->FieldReadBlockBegin()) {
                        info->title = store->FieldReadS(T::MetaTitle, "");
                        info->subject = store->FieldReadS(T::MetaSubject, "");
                        info->author = store->FieldReadS(T::MetaAuthor, "");
                        info->keywords = store->FieldReadS(T::MetaKeywords, "");
                        info->revision = store->FieldReadS(T::MetaRevision, "");
                        info->comment = store->FieldReadS(T::MetaComment, "");
                        store->FieldReadBlockEnd();
                    }
                    store->FieldReadEnd();
                }
            }
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    return info;
}

NZynThumbnail* NReaderZyn::ReadThumbnail(NZynFile& file) {
    if (!file.FieldReadBegin(T::Thumbnail)) {
        return nullptr;
    }
    NZynThumbnail* thumbnail = nullptr;
    if (file.FieldReadBlockBegin()) {
        thumbnail = GetObjectManager()->CreateThumbnail();
        if (thumbnail != nullptr) {
            file.FieldReadI(T::Version, 0);
            thumbnail->SetDataFormat(file.FieldReadI(T::ThumbnailFormat, 0));
            thumbnail->SetSize(file.FieldReadI(T::ThumbnailSize, 0));
            int encoding = file.FieldReadI(T::ThumbnailEncoding, 0);
            uint8_t* pixels = thumbnail->GetThumbnailImage();
            if (encoding != 0 || thumbnail->GetSize() == 0 || pixels == nullptr) {
                GetObjectManager()->DestroyThumbnail(thumbnail);
                thumbnail = nullptr;
            } else if (file.FieldReadBegin(T::ThumbnailData)) {
                size_t bytes = thumbnail->GetSizeInBytes();
                // A buffer that memory refuses leaves the thumbnail out, the shortage noted.
                std::vector<int32_t> values;
                try {
                    values.resize(std::min<size_t>(bytes, file.FieldReadGetCount()));
                } catch (const std::bad_alloc&) {
                    NoteMemoryRefusal();
                    NoteMemoryShort("a thumbnail");
                    GetObjectManager()->DestroyThumbnail(thumbnail);
                    thumbnail = nullptr;
                }
                if (thumbnail != nullptr) {
                    size_t read = file.FieldReadInts(values.data(), values.size());
                    for (size_t i = 0; i < read; ++i) {
                        pixels[i] = static_cast<uint8_t>(values[i]);
                    }
                }
                file.FieldReadEnd();
            }
        }
        file.FieldReadBlockEnd();
    }
    file.FieldReadEnd();
    return thumbnail;
}

// ---- Read options ----

NStreamOptions* NReaderZyn::GetReadOptions(NZynObjectStore* from, bool parseFileAsNeeded) {
    NZynObjectStore* own = store;
    ForgetMemoryShort(from);
    if (from != nullptr) {
        store = from;
    }
    if (store == nullptr) {
        store = own;
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return nullptr;
    }
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
    if (options == nullptr) {
        store = own;
        SetMemoryShortError("the options of the read");
        return nullptr;
    }
    currentOptions = options;
    bool done = false;
    const bool sectionSelected = store->GetCurrentSection() >= 0;
    try {
        if (!sectionSelected) {
            int section = 0;
            if (ReadSummary(section)) {
                ChooseLayout(true);
                done = true;
            } else if (parseFileAsNeeded && store->SelectMainSection()) {
                // The scan stays in memory: a reader never changes the file it reads.
                ChooseLayout(false);
                ReadContentInformation();
                store->EndSection();
                done = true;
            } else if (parseFileAsNeeded) {
                TakeSelectionFailure();
            }
        } else if (parseFileAsNeeded) {
            ReadContentInformation();
            done = true;
        }
        done = done && !FailForMemoryShort(from);
    } catch (const std::bad_alloc&) {
        SetMemoryShortError("the options of the read");
        done = false;
    }
    if (!sectionSelected && store->GetCurrentSection() >= 0) {
        // A scan cut short leaves no section selected behind it: the next read starts at the file's start.
        store->EndSection();
    }
    store = own;
    currentOptions = nullptr;
    if (!done) {
        if (NZynSceneInfo* info = options->GetSceneInfo()) {
            GetObjectManager()->DestroySceneInfo(info);
        }
        DeleteOptions(options);
        return nullptr;
    }
    return options;
}

void NReaderZyn::WriteThumbnail(const NZynThumbnail& thumbnail) {
    if (thumbnail.GetSize() == 0 || thumbnail.GetThumbnailImage() == nullptr) {
        return;
    }
    store->FieldWriteBegin(T::Thumbnail);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteI(100);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::ThumbnailFormat);
    store->FieldWriteI(thumbnail.GetDataFormat());
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::ThumbnailSize);
    store->FieldWriteI(thumbnail.GetSize());
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::ThumbnailEncoding);
    store->FieldWriteI(0);
    store->FieldWriteEnd();
    // The pixels go out as 4-byte integers a piece at a time, through a buffer on the stack.
    const size_t bytes = thumbnail.GetSizeInBytes();
    const uint8_t* pixels = thumbnail.GetThumbnailImage();
    store->FieldWriteBegin(T::ThumbnailData);
    int32_t values[256];
    for (size_t done = 0; done < bytes;) {
        const size_t piece = std::min(bytes - done, std::size(values));
        for (size_t i = 0; i < piece; ++i) {
            values[i] = pixels[done + i];
        }
        store->FieldWriteInts(values, piece);
        done += piece;
    }
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NReaderZyn::WriteSceneInfo(const NZynSceneInfo& info) {
    store->FieldWriteBegin(T::SceneInfo);
    store->FieldWriteS(T::SceneInfoName);
    store->FieldWriteS(T::TypeUserData);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Type);
    store->FieldWriteS(T::TypeUserData);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteI(100);
    store->FieldWriteEnd();
    if (info.GetSceneThumbnail() != nullptr) {
        WriteThumbnail(*info.GetSceneThumbnail());
    }
    store->FieldWriteBegin(T::MetaData);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteI(100);
    store->FieldWriteEnd();
    const std::pair<const char*, const NString*> texts[] = {
        {T::MetaTitle, &info.title},       {T::MetaSubject, &info.subject},
        {T::MetaAuthor, &info.author},     {T::MetaKeywords, &info.keywords},
        {T::MetaRevision, &info.revision}, {T::MetaComment, &info.comment}};
    for (const auto& [name, text] : texts) {
        store->FieldWriteBegin(name);
        store->FieldWriteS(*text);
        store->FieldWriteEnd();
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

bool NReaderZyn::WriteSummaryBlock(bool replaceLast) {
    if (!store->AppendSection(replaceLast)) {
        store->GetError().ClearError();
        return false;
    }
    store->FieldWriteBegin(T::Summary);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteI(101);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::Template);
    store->FieldWriteI(currentOptions->GetTemplate() ? 1 : 0);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::PasswordProtection);
    store->FieldWriteI(currentOptions->GetPasswordEnabled() ? 1 : 0);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::ContentCount);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteS("100");
    store->FieldWriteEnd();
    for (int i = 0; i < NStreamOptionsZyn::ContentCountCount; ++i) {
        store->FieldWriteBegin(T::ContentCountNames[i]);
        store->FieldWriteI(currentOptions->GetContentCount(i));
        store->FieldWriteEnd();
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    if (currentOptions->GetSceneInfo() != nullptr) {
        WriteSceneInfo(*currentOptions->GetSceneInfo());
    }
    store->FieldWriteBegin(T::Takes);
    store->FieldWriteBlockBegin();
    store->FieldWriteBegin(T::Version);
    store->FieldWriteI(101);
    store->FieldWriteEnd();
    store->FieldWriteBegin(T::Current);
    store->FieldWriteS(currentOptions->GetCurrentTakeName());
    store->FieldWriteEnd();
    for (int i = 0; i < currentOptions->GetTakeInfoCount(); ++i) {
        const NZynTakeInfo* info = currentOptions->GetTakeInfo(i);
        store->FieldWriteBegin(T::Take);
        store->FieldWriteS(info->name);
        store->FieldWriteBlockBegin();
        if (!info->description.IsEmpty()) {
            store->FieldWriteBegin(T::Comments);
            store->FieldWriteS(info->description);
            store->FieldWriteEnd();
        }
        store->FieldWriteBegin(T::LocalTime);
        store->FieldWriteTimeSpan(info->localTimeStart, info->localTimeStop);
        store->FieldWriteEnd();
        store->FieldWriteBegin(T::ReferenceTime);
        store->FieldWriteTimeSpan(info->referenceTimeStart, info->referenceTimeStop);
        store->FieldWriteEnd();
        if (info->GetTakeThumbnail() != nullptr) {
            WriteThumbnail(*info->GetTakeThumbnail());
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->EndSection();
    return store->GetLastErrorID() < 0;
}

bool NReaderZyn::WriteReadOptions(NStreamOptions* options) {
    // A shortage met where the rewrite has no answer of its own (opening the file for update, closing it):
    // the reader's own store and options are put back and the rewrite fails for memory.
    NZynObjectStore* const own = store;
    try {
        return RewriteSummary(options);
    } catch (const std::bad_alloc&) {
        store = own;
        currentOptions = nullptr;
        ClearTakeFiles();
        SetMemoryShortError("the summary");
        return false;
    }
}

bool NReaderZyn::RewriteSummary(NStreamOptions* options) {
    GetError().ClearError();
    auto* given = dynamic_cast<NStreamOptionsZyn*>(options);
    if (store == nullptr || given == nullptr || store->GetCurrentSection() >= 0 ||
        store->GetFullFileName().IsEmpty() || !store->IsBinary() || store->IsEncrypted()) {
        return false;
    }
    // The file read, by its descriptor: the rewrite goes to that file and no other.
    struct stat read;
    const int readDescriptor = store->GetReadDescriptor();
    if (readDescriptor < 0 || fstat(readDescriptor, &read) != 0) {
        return RefuseSummaryRewrite(ErrorFileNotOpened, "the file read is no longer open");
    }
    // The reading store stays read-only; the rewrite goes through a store of its own, open for update for
    // this call alone, under the exclusive lock: the reader's own shared lock is let go meanwhile.
    NReadLockScope rewrite(GetInputLocks(), NReadLockScope::Kind::Rewrite);
    std::unique_ptr<NZynObjectStore> update(NZynObjectStore::Create());
    if (update == nullptr) {
        SetMemoryShortError("the summary");
        return false;
    }
    const std::uint64_t refusalsBeforeOpen = MemoryRefusalCount();
    if (!update->OpenForUpdate(store->GetFullFileName(), false, false, nullptr)) {
        // An open that memory refused is a shortage, not a file that does not open.
        if (MemoryRefusalCount() != refusalsBeforeOpen) {
            SetMemoryShortError("the summary");
            return false;
        }
        const int code = update->GetLastErrorID();
        GetError().SetLastError(code >= ErrorFileCorrupted && code <= ErrorFileNotCreated ? code
                                                                                          : ErrorUnidentified,
                                update->GetLastErrorString());
        return false;
    }
    // In a folder where others may rename, the name may hold another file now (another user's, swapped in):
    // the summary is written only into the file that was read.
    struct stat named;
    const int updateDescriptor = update->GetReadDescriptor();
    if (updateDescriptor < 0 || fstat(updateDescriptor, &named) != 0 || named.st_dev != read.st_dev ||
        named.st_ino != read.st_ino) {
        update->Close();
        return RefuseSummaryRewrite(ErrorFileNotOpened, "the name no longer holds the file that was read");
    }
    update->SetMaxPasswordIterations(limits.maxPasswordIterations);
    NZynObjectStore* own = store;
    store = update.get();
    std::unique_ptr<NStreamOptionsZyn> fresh(NStreamOptionsZyn::Create());
    bool written = false;
    // A part of the summary that memory refused (its read or its write): the summary is not written.
    bool memoryRefused = fresh == nullptr;
    if (fresh != nullptr) {
        currentOptions = fresh.get();
        ForgetMemoryShort(nullptr);
        try {
            int section = -1;
            // Only a summary the file holds is rewritten: a file without one is left as it is.
            if (ReadSummary(section) && memoryShort.empty() && MemoryRefusalCount() == refusalsBefore) {
                CopySummaryEdits(*given, *fresh);
                written = WriteSummaryBlock(section == store->GetAppendedSectionCount() - 1);
            }
        } catch (const std::bad_alloc&) {
            written = false;
        }
        // The take files a list read held are let go whatever ended it.
        ClearTakeFiles();
        memoryRefused = !memoryShort.empty() || MemoryRefusalCount() != refusalsBefore;
        if (NZynSceneInfo* info = fresh->GetSceneInfo()) {
            GetObjectManager()->DestroySceneInfo(info);
            fresh->SetSceneInfo(nullptr);
        }
        currentOptions = nullptr;
        ForgetMemoryShort(nullptr);
    }
    if (memoryRefused && !written) {
        // Nothing of a summary cut short is put in the file: its section is never ended.
        update->Discard();
        store = own;
        SetMemoryShortError("the summary");
        return false;
    }
    const bool closed = update->Close();
    store = own;
    if (!closed) {
        GetError().SetLastError(ErrorUnidentified, update->GetLastErrorString());
        return false;
    }
    return written;
}

bool NReaderZyn::RefuseSummaryRewrite(int code, const char* reason) {
    const NString text =
        NString("Unable to write the summary of file ") + store->GetFullFileName() + ": " + reason;
    if (text.IsValid()) {
        GetError().SetLastError(code, text.Buffer());
    } else {
        GetError().SetLastErrorID(code);
    }
    return false;
}

void NReaderZyn::CopySummaryEdits(const NStreamOptionsZyn& given, NStreamOptionsZyn& fresh) {
    NZynSceneInfo* mine = fresh.GetSceneInfo();
    NZynSceneInfo* theirs = given.GetSceneInfo();
    if (theirs != nullptr) {
        if (mine == nullptr) {
            mine = GetObjectManager()->CreateSceneInfo();
            fresh.SetSceneInfo(mine);
        }
        if (mine != nullptr) {
            *mine = *theirs;
        }
    } else if (mine != nullptr) {
        GetObjectManager()->DestroySceneInfo(mine);
        fresh.SetSceneInfo(nullptr);
    }
    // The file's take list keeps its length and its current take; the items it shares with the given list
    // take their edits.
    const int count = std::min(given.GetTakeInfoCount(), fresh.GetTakeInfoCount());
    for (int i = 0; i < count; ++i) {
        *fresh.GetTakeInfo(i) = *given.GetTakeInfo(i);
    }
}

// ---- Password ----

bool NReaderZyn::CheckPassword(const NString& password) {
    if (!store->HasPasswordId() || store->CheckPassword(password)) {
        return true;
    }
    FireHubEvent(store, PasswordFailureEvent);
    return !store->HasPasswordId();
}

// ---- The whole read ----

void NReaderZyn::ClearMaps() {
    modelIndex.clear();
    models.clear();
    lookAtNames.clear();
    upVectorNames.clear();
    backgroundNames.clear();
    legacyTextures.clear();
}

bool NReaderZyn::NoteMissingBlocks() {
    if (store->IsBinary()) {
        // A binary section ends with a footer: a cut one never reads.
        return true;
    }
    auto held = [this](const char* block) { return store->FieldGetInstanceCount(block) > 0; };
    // Names the blocks from the first on as missing, in a status text: what they hold was not read.
    auto noteMissing = [this](const char* const* blocks, size_t first, size_t count) {
        NString text("The file ends before the blocks it always holds after its last one: ");
        for (size_t i = first; i < count; ++i) {
            text += i > first ? ", " : "";
            text += blocks[i];
        }
        text += " missing; what they hold was not read";
        SetStatusText(text.Buffer());
    };
    // A block that memory kept the store from holding is missing too: the shortage is then the answer.
    auto failCut = [this](const std::string& where) {
        if (!FailForMemoryShort(nullptr)) {
            GetError().SetLastError(ErrorFileCorrupted,
                                    ("File is corrupted: the file ends " + where).c_str());
        }
        return false;
    };
    if (!IsLegacy()) {
        // The top-level blocks the writers of this layout write whatever the scene and the options hold, in
        // their order ("Version5" follows only when an option asks for it): the objects and their links
        // hold the scene, so a file that ends before them is cut; one that ends before its takes reads
        // without them, told.
        static constexpr const char* Blocks[] = {T::Definitions, T::Objects, T::Relations, T::Connections,
                                                 T::Takes};
        constexpr size_t Links = 3;
        size_t after = 0;
        for (size_t i = 0; i < std::size(Blocks); ++i) {
            if (held(Blocks[i])) {
                after = i + 1;
            }
        }
        if (after == std::size(Blocks)) {
            return true;
        }
        if (after == 0 && !held(ZynFormat::HeaderExtension) && !held(T::KindModel)) {
            return failCut("inside its header");
        }
        if (after <= Links) {
            std::string missing;
            for (size_t i = after; i < std::size(Blocks); ++i) {
                missing += std::string(i > after ? ", " : "") + Blocks[i];
            }
            return failCut(
                (after == 0 ? std::string("after its header") : std::string("after ") + Blocks[after - 1]) +
                ", before " + missing);
        }
        noteMissing(Blocks, after, std::size(Blocks));
        return true;
    }
    // The header and the models come first; each block after them is written under an option (takes, gobos,
    // characters, global settings) or for what the scene holds. A text whose last record is a model, the
    // media before them or its header ends before all of those: it is cut, or would lack every one of them.
    static constexpr const char* Settings[] = {T::AmbientRenderSettings, T::FogOptions, T::RendererSetting,
                                               T::TimeSettings};
    size_t settings = 0;
    for (size_t i = 0; i < std::size(Settings); ++i) {
        if (held(Settings[i])) {
            settings = i + 1;
        }
    }
    const std::string last = store->DescribeLastTextRecord();
    const std::string_view name = std::string_view(last).substr(0, last.find(' '));
    if (last.empty() || (!held(ZynFormat::HeaderExtension) && !held(T::KindModel) &&
                         (name == ZynFormat::CreationTimeField || name == ZynFormat::CreatorField))) {
        return failCut("inside its header");
    }
    if (name == T::KindModel || name == T::TextureMedia || name == ZynFormat::HeaderExtension ||
        name == ZynFormat::CreationTimeField || name == ZynFormat::CreatorField) {
        return failCut("after " + (name == T::KindModel || name == T::TextureMedia ? last : "its header") +
                       ", before the blocks after its models");
    }
    // The global settings are written together: a text that holds the first of them holds them all.
    if (settings > 0 && settings < std::size(Settings)) {
        noteMissing(Settings, settings, std::size(Settings));
    }
    return true;
}

bool NReaderZyn::Read(NZynScene* scene, NStreamOptions* options, NZynObjectStore* from) {
    currentOptions = nullptr;
    ClearStatusText();
    ForgetMemoryShort(from);
    NFeedback* feedback = GetFeedback();
    feedback->BeginProgress();
    bool failed = false;
    auto* zynOptions = dynamic_cast<NStreamOptionsZyn*>(options);
    if (zynOptions == nullptr) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        failed = true;
    }
    NZynObjectStore* own = store;
    NZynObjectTable freshTable;
    NZynObjectTable* ownTable = nullptr;
    bool external = from != nullptr;
    if (external) {
        store = from;
        ownTable = store->ReplaceObjectTable(&freshTable);
    } else if (store == nullptr && !failed) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        failed = true;
    } else if (store != nullptr) {
        // Names of an earlier read of the same file name objects that may be gone.
        store->GetObjectTable()->Clear();
    }
    // The file is read into a scene of the reader's own, made through the caller's scene's manager: the
    // caller's scene takes the content only once the read is whole and keeps what it held otherwise.
    NZynObjectManager* owner = scene != nullptr && scene->GetObjectManager() != nullptr
                                   ? scene->GetObjectManager()
                                   : GetObjectManager();
    NZynScene* staging = nullptr;
    try {
        int steps = 1;
        if (!failed) {
            currentOptions = zynOptions;
            for (int i = 0; i < zynOptions->GetTakeInfoCount(); ++i) {
                if (zynOptions->GetTakeInfo(i)->selected != 0) {
                    ++steps;
                }
            }
        }
        feedback->SetProgressTotal(steps);
        if (!failed) {
            if (store->GetCurrentSection() < 0) {
                bool selected = store->SelectMainSection();
                ChooseLayout(false);
                failed = !selected;
                if (failed) {
                    TakeSelectionFailure();
                }
            } else if (!external) {
                store->FieldReadResetPosition();
            }
        }
        if (!failed && !external && !CheckPassword(zynOptions->GetPassword())) {
            GetError().SetLastErrorID(ErrorWrongPassword);
            failed = true;
        }
        if (!failed && !external) {
            failed = !NoteMissingBlocks();
        }
        ClearMaps();
        if (!failed && scene != nullptr) {
            // Its producer cameras are made only when the file sets them.
            staging = owner->CreateScene(false);
            if (staging == nullptr || !staging->IsWhole()) {
                SetMemoryShortError("the import");
                failed = true;
            } else {
                currentScene = staging;
                failed = !ReadInto(staging, zynOptions);
            }
        }
        // A part that memory could not hold fails the read rather than leave the scene without it.
        failed = failed || FailForMemoryShort(from);
        // What handing the content over needs is made now, while the read can still fail.
        if (!failed && staging != nullptr && !scene->PrepareSwapContent(*staging)) {
            SetMemoryShortError("the import");
            failed = true;
        }
    } catch (const std::bad_alloc&) {
        SetMemoryShortError("the import");
        failed = true;
    }
    if (external) {
        store->ReplaceObjectTable(ownTable);
        store = own;
    }
    currentOptions = nullptr;
    currentScene = nullptr;
    legacyTextures.clear();
    feedback->EndProgressSteps();
    feedback->EndProgress();
    if (failed) {
        // What the maps and the names of the file point at goes with the scene the read filled.
        ClearMaps();
        if (!external && store != nullptr) {
            store->GetObjectTable()->Clear();
        }
    }
    if (staging != nullptr) {
        if (!failed) {
            scene->SwapContent(*staging);
            // The file's root names the caller's root now: the staging root goes with the staging scene.
            if (!external && store != nullptr && store->FindObject(T::RootModelName) != nullptr) {
                store->UnregisterName(T::RootModelName);
                store->RegisterObject(T::RootModelName, scene->GetRootNode()->GetProperties());
            }
        }
        DestroyStagingScene(owner, staging);
    }
    return !failed;
}

bool NReaderZyn::ReadInto(NZynScene* scene, NStreamOptionsZyn* zynOptions) {
    bool failed = false;
    bool mergeMaterials = false;
    std::vector<NString> types;
    ReadDefinitions(types);
    failed = !ReadSceneSection(scene, SectionSwitcher);
    if (!failed) {
        store->FieldReadResetPosition();
        bool objectsRead = IsLegacy() ? ReadLegacyModels() : ReadObjects(scene, types);
        if (NZynNode* root = scene->GetRootNode()) {
            if (store->FindObject(T::RootModelName) != nullptr) {
                store->UnregisterName(T::RootModelName);
            }
            store->RegisterObject(T::RootModelName, root->GetProperties());
        }
        failed = !objectsRead;
    }
    if (!failed) {
        ResolveLegacyReferences(scene->GetRootNode());
        ResolveCameraBackgrounds(scene);
        if (IsLegacy()) {
            // The materials wait for the takes: whether two are duplicates depends on their animation.
            MergeDuplicateTextures(scene);
            mergeMaterials = true;
        }
        failed =
            (GetFlag(NStreamOptionsZyn::TexturesFlag) && !ReadSceneSection(scene, SectionMedia)) ||
            !ReadSceneSection(scene, SectionSwitcherIndices) ||
            (GetFlag(NStreamOptionsZyn::GobosFlag) && !ReadSceneSection(scene, SectionGobos)) ||
            (GetFlag(NStreamOptionsZyn::CharactersFlag) && !ReadSceneSection(scene, SectionCharacters)) ||
            !ReadSceneSection(scene, SectionGenericPersistence) ||
            (GetFlag(NStreamOptionsZyn::GlobalSettingsFlag) &&
             !ReadSceneSection(scene, SectionGlobalSettings));
    }
    if (!failed && !IsLegacy()) {
        ReadConnections();
    }
    if (!failed && GetFlag(NStreamOptionsZyn::AnimationFlag) && zynOptions->GetTakeInfoCount() > 0) {
        failed = !ReadTakes(scene);
    }
    if (mergeMaterials) {
        MergeDuplicateMaterials(scene);
    }
    if (!failed && !IsLegacy()) {
        scene->FillLayerMaterialsFromConnections();
        scene->FillLayerTexturesFromConnections();
        // Materials and textures reach the layers through the connections in this layout: they are
        // merged once they stand there.
        MergeDuplicates(scene);
        scene->CreateClustersFromDeformers();
        scene->DestroyAllDeformers();
        CheckDeformerClusters(scene->GetRootNode());
    }
    return !failed;
}

void NReaderZyn::DestroyStagingScene(NZynObjectManager* owner, NZynScene* staging) noexcept {
    try {
        // What a whole read replaced goes as a cleared scene's content always went, then the root.
        staging->Clear();
        owner->DestroyScene(staging, true);
    } catch (const std::bad_alloc&) {
        // What could not be destroyed stays with the manager, which destroys it with itself.
    }
}

} // namespace zyn
