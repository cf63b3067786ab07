// NZynImporter: reader creation with its error mapping, the take list, option bytes and the import roads.
#include "sceneio/importer.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "sceneio/iobase.h"
#include "sceneio/objectstore.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn {

namespace {

// The reader row whose reader also reads nested scenes from a store.
constexpr int SceneReaderIndex = 0;
// Option byte i stands for scene flag i below this byte, for flag i + 1 from it on.
constexpr int FirstShiftedOption = 3;

int FlagOfOption(int option) {
    return option < FirstShiftedOption ? option : option + 1;
}

} // namespace

NZynImporter::NZynImporter(NZynObjectManager* manager) : NIOBase(manager) {
    ResetOptions();
}

NZynImporter::~NZynImporter() {
    DeleteReader();
    DeleteTakeInfos();
    DestroySceneInfo();
}

bool NZynImporter::Initialize(const char* fileName) {
    Reset();
    NIOBase::Initialize(fileName);
    NString extension = ExtractFileExtension(FileNameText()).Lower();
    if (extension.Find(GetReaderFormatExtension(SceneReaderIndex)) >= 0) {
        return CreateReader();
    }
    return true;
}

void NZynImporter::Reset() {
    DeleteReader();
    DeleteTakeInfos();
    DestroySceneInfo();
    currentTakeName.Empty();
    ResetOptions();
    // A reset importer was given no option and handed out no options.
    std::fill(std::begin(optionGivenAt), std::end(optionGivenAt), 0);
    handedOut.clear();
    versionMajor = versionMinor = versionRevision = 0;
    lockWaitedOut = false;
    hasCameraResolution = false;
    cameraName.Empty();
    cameraMode.Empty();
    cameraWidth = cameraHeight = 0.0;
    EmptyStatusText();
}

void NZynImporter::SetOption(int index, bool on) {
    if (index < 0 || index >= OptionCount) {
        GetError().SetLastErrorID(ErrorIndexOutOfRange);
        return;
    }
    options[index] = on ? 1 : 0;
    optionGivenAt[index] = ++givenCount;
}

bool NZynImporter::GetOption(int index) {
    if (index < 0 || index >= OptionCount) {
        GetError().SetLastErrorID(ErrorIndexOutOfRange);
        return false;
    }
    return options[index] != 0;
}

void NZynImporter::ResetOptions() {
    for (unsigned char& option : options) {
        option = 1;
    }
    std::fill(std::begin(optionGivenAt), std::end(optionGivenAt), ++givenCount);
}

// Puts what was given to the importer into the caller's scene options for one read, and gives them back
// what they held after it (the importer its password).
class NZynImporter::GivenSettings {
public:
    GivenSettings(NZynImporter& importer, NStreamOptions* streamOptions, std::int64_t handedOutAt)
        : importer(importer),
          options(handedOutAt >= 0 ? dynamic_cast<NStreamOptionsZyn*>(streamOptions) : nullptr) {
        if (options == nullptr) {
            return;
        }
        for (int option = 0; option < OptionCount; ++option) {
            held[option] = options->GetFlag(FlagOfOption(option));
            if (importer.optionGivenAt[option] > handedOutAt) {
                options->SetFlag(FlagOfOption(option), importer.options[option] != 0);
            }
        }
        // The two exchange their passwords for the read, which allocates nothing.
        if (importer.passwordGivenAt > handedOutAt) {
            std::swap(options->GetPassword(), importer.password);
            passwordSwapped = true;
        }
    }
    ~GivenSettings() {
        if (options == nullptr) {
            return;
        }
        for (int option = 0; option < OptionCount; ++option) {
            options->SetFlag(FlagOfOption(option), held[option]);
        }
        if (passwordSwapped) {
            std::swap(options->GetPassword(), importer.password);
        }
    }
    GivenSettings(const GivenSettings&) = delete;
    GivenSettings& operator=(const GivenSettings&) = delete;

private:
    NZynImporter& importer;
    NStreamOptionsZyn* options;
    bool held[OptionCount] = {};
    bool passwordSwapped = false;
};

NReader* NZynImporter::MakeReader(int index) {
    const NReaderFormat* format = GetReaderFormat(index);
    if (format == nullptr || format->create == nullptr) {
        return nullptr;
    }
    return format->create(GetObjectManager(), this);
}

void NZynImporter::DeleteReader() {
    delete reader;
    reader = nullptr;
    takeListRead = false;
}

bool NZynImporter::CreateReader() {
    // A file name that memory refused to copy is a memory shortage (ErrorUnidentified, naming the file name),
    // not a missing file name (which OpenReader's empty-name check answers with ErrorUninitializedFileName).
    if (!FileNameText().IsValid()) {
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [] { return std::string("the name of the file"); });
        return false;
    }
    try {
        return OpenReader();
    } catch (const std::bad_alloc&) {
        DeleteReader();
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [this] { return ShortageSubject("the read of"); });
        return false;
    }
}

bool NZynImporter::OpenReader() {
    if (FileNameText().IsEmpty()) {
        GetError().SetLastErrorID(ErrorUninitializedFileName);
        return false;
    }
    DeleteReader();
    if (GetReaderFormat(formatIndex) == nullptr) {
        GetError().SetLastErrorID(ErrorIndexOutOfRange);
        return false;
    }
    reader = MakeReader(formatIndex);
    if (reader == nullptr) {
        // A format that has a reader gives it: only memory refuses it.
        if (GetReaderFormat(formatIndex)->create != nullptr) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified,
                                  [this] { return ShortageSubject("the reader of"); });
        } else {
            GetError().SetLastErrorID(ErrorUnidentified);
        }
        return false;
    }
    bool sceneFormat = IsSceneReaderFormat(formatIndex);
    auto* sceneReader = sceneFormat ? dynamic_cast<NSceneReader*>(reader) : nullptr;
    // The file is locked for the open alone (a scene file's header read): each later read locks it again.
    bool opened = false;
    reader->GetInputLocks().SetWaitedOut(lockWaitedOut);
    {
        NReadLockScope scope(reader->GetInputLocks(), NReadLockScope::Kind::Read);
        opened = reader->OpenInput(FileNameText().Buffer());
    }
    lockWaitedOut = reader->GetInputLocks().WaitedOut();
    if (!opened) {
        int code = reader->GetLastErrorID();
        if (code >= NReader::ErrorFileCorrupted && code <= NReader::ErrorFileNotOpened) {
            if (sceneReader != nullptr && (code == NReader::ErrorVersionNotYetSupported ||
                                           code == NReader::ErrorVersionNoLongerSupported)) {
                sceneReader->GetFileVersion(versionMajor, versionMinor, versionRevision);
            }
            // The reader's codes 0 to 3 are the front end's codes 0 to 3.
            GetError().SetLastError(code, OpenFailureText(code, reader->GetLastErrorString()).c_str());
        } else {
            GetError().SetLastError(ErrorUnidentified,
                                    OpenFailureText(code, reader->GetLastErrorString()).c_str());
        }
        DeleteReader();
        return false;
    }
    if (sceneReader != nullptr) {
        formatIndex = static_cast<int>(sceneReader->GetFileKind());
        sceneReader->GetFileVersion(versionMajor, versionMinor, versionRevision);
        hasCameraResolution =
            sceneReader->GetCameraResolution(cameraName, cameraMode, cameraWidth, cameraHeight);
    }
    return true;
}

void NZynImporter::DeleteTakeInfos() {
    DeleteAndClear(takeInfos);
}

void NZynImporter::DestroySceneInfo() {
    if (sceneInfo != nullptr && GetObjectManager() != nullptr) {
        GetObjectManager()->DestroySceneInfo(sceneInfo);
    }
    sceneInfo = nullptr;
}

void NZynImporter::ReadTakeList() {
    if (takeListRead || !IsSceneReaderFormat(formatIndex)) {
        return;
    }
    NStreamOptions* read = ReadImportOptions(false, true);
    if (read != nullptr) {
        takeListRead = true;
        DestroyStreamOptions(read);
    }
}

int NZynImporter::GetTakeCount() {
    ReadTakeList();
    return IsSceneReaderFormat(formatIndex) ? takeInfos.GetCount() : 0;
}

NZynTakeInfo* NZynImporter::GetTakeInfo(int index) {
    ReadTakeList();
    if (!IsSceneReaderFormat(formatIndex) || index < 0 || index >= takeInfos.GetCount()) {
        return nullptr;
    }
    return takeInfos[index];
}

NString NZynImporter::GetCurrentTakeName() {
    ReadTakeList();
    return IsSceneReaderFormat(formatIndex) ? currentTakeName : NString();
}

NZynSceneInfo* NZynImporter::GetSceneInfo() {
    ReadTakeList();
    return IsSceneReaderFormat(formatIndex) ? sceneInfo : nullptr;
}

void NZynImporter::GetFileVersion(int& major, int& minor, int& revision) const {
    if (versionMajor >= 1 && versionMajor <= 4) {
        major = 5;
        minor = 0;
        revision = 0;
        return;
    }
    major = versionMajor;
    minor = versionMinor;
    revision = versionRevision;
}

bool NZynImporter::GetCurrentCameraResolution(NString& name, NString& mode, double& width,
                                              double& height) const {
    name = cameraName;
    mode = cameraMode;
    width = cameraWidth;
    height = cameraHeight;
    return hasCameraResolution;
}

void NZynImporter::CopyFromOptions(NStreamOptionsZyn& read, bool everyOption) {
    DeleteTakeInfos();
    for (int i = 0; i < read.GetTakeInfoCount(); ++i) {
        auto* copy = new (std::nothrow) NZynTakeInfo(*read.GetTakeInfo(i));
        if (copy == nullptr || takeInfos.Add(copy) < 0) {
            delete copy;
        }
    }
    DestroySceneInfo();
    if (read.GetSceneInfo() != nullptr && GetObjectManager() != nullptr) {
        sceneInfo = GetObjectManager()->CreateSceneInfo();
        if (sceneInfo != nullptr) {
            *sceneInfo = *read.GetSceneInfo();
        }
    }
    currentTakeName = read.GetCurrentTakeName();
    // The password stays the importer's: a file never gives one, and the read must use the caller's.
    read.SetPassword(password.Buffer());
    // The options given since the last hand-out stay the importer's for an internal read.
    const std::int64_t lastHandOut = handedOut.empty() ? 0 : handedOut.back().second;
    for (int option = 0; option < OptionCount; ++option) {
        if (everyOption || optionGivenAt[option] <= lastHandOut) {
            options[option] = read.GetFlag(FlagOfOption(option)) ? 1 : 0;
        }
    }
}

std::int64_t NZynImporter::HandedOutAt(const NStreamOptions* streamOptions) const {
    for (auto it = handedOut.rbegin(); it != handedOut.rend(); ++it) {
        if (it->first == streamOptions) {
            return it->second;
        }
    }
    return -1;
}

void NZynImporter::FillOptions(NStreamOptionsZyn& filled) {
    filled.Reset();
    for (int i = 0; i < takeInfos.GetCount(); ++i) {
        filled.AddTakeInfo(new (std::nothrow) NZynTakeInfo(*takeInfos[i]));
    }
    filled.SetCurrentTakeName(currentTakeName.Buffer());
    filled.SetPassword(password.Buffer());
    filled.SetPasswordEnabled(!password.IsEmpty());
    for (int option = 0; option < OptionCount; ++option) {
        filled.SetFlag(FlagOfOption(option), options[option] != 0);
    }
}

bool NZynImporter::BeginRead(std::optional<NReadLockScope>& scope) {
    if (reader == nullptr && !CreateReader()) {
        return false;
    }
    scope.emplace(reader->GetInputLocks(), NReadLockScope::Kind::Read);
    if (scope->GetFailure() == ESTALE) {
        // Written over in place since the last read: what the reader holds of it is old.
        scope.reset();
        if (!CreateReader()) {
            return false;
        }
        scope.emplace(reader->GetInputLocks(), NReadLockScope::Kind::Read);
    }
    lockWaitedOut = reader->GetInputLocks().WaitedOut();
    if (scope->GetFailure() == ETIMEDOUT) {
        scope.reset();
        GetError().SetLastError(ErrorFileNotOpened, LockedFileText(FileNameText().Buffer()));
        return false;
    }
    return true;
}

NStreamOptions* NZynImporter::GetImportOptions(bool quiet) {
    return ReadImportOptions(quiet, false);
}

NStreamOptions* NZynImporter::ReadImportOptions(bool quiet, bool internal) {
    if (!internal) {
        // Options handed out are recorded: without room for the record, none are handed out.
        try {
            handedOut.reserve(handedOut.size() + 1);
        } catch (const std::bad_alloc&) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified,
                                  [this] { return ShortageSubject("the options of"); });
            return nullptr;
        }
    }
    std::optional<NReadLockScope> scope;
    if (!BeginRead(scope)) {
        return nullptr;
    }
    NStreamOptions* read = nullptr;
    const NRefusalOutcome run = RunCountingRefusals([&] {
        read = reader->GetReadOptions(!quiet);
        return read != nullptr;
    });
    // Options that memory refused, or a header whose parse it cut short, are a shortage whatever the
    // reader's code.
    if (run.FailedForMemory()) {
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [this] { return ShortageSubject("the options of"); });
        return nullptr;
    }
    if (read == nullptr) {
        if (!quiet) {
            TakeReaderFailure(*reader);
        }
        return nullptr;
    }
    if (auto* sceneOptions = dynamic_cast<NStreamOptionsZyn*>(read)) {
        CopyFromOptions(*sceneOptions, !internal);
    }
    if (!internal) {
        // The room was reserved before the read.
        handedOut.emplace_back(read, givenCount);
    }
    return read;
}

bool NZynImporter::Import(NZynScene* scene, NStreamOptions* streamOptions) {
    // An answer carries its own reason: what an earlier call left is not this import's.
    GetError().ClearError();
    std::optional<NReadLockScope> scope;
    if (!BeginRead(scope)) {
        return false;
    }
    bool sceneFormat = IsSceneReaderFormat(formatIndex);
    NStreamOptions* owned = nullptr;
    if (streamOptions == nullptr) {
        if (!sceneFormat) {
            GetError().SetLastErrorID(ErrorStreamOptionsNotSet);
            return false;
        }
        if (takeListRead) {
            NStreamOptionsZyn* filled = NStreamOptionsZyn::Create();
            if (filled == nullptr) {
                GetError().SetLastErrorID(ErrorUnidentified);
                return false;
            }
            FillOptions(*filled);
            owned = filled;
        } else {
            owned = ReadImportOptions(false, true);
            if (owned == nullptr) {
                return false;
            }
            takeListRead = true;
        }
        streamOptions = owned;
    }
    if (sceneFormat) {
        SetStatusReceiver(streamOptions);
    }
    // A shortage in the read is the reader's code 7, its nodes gone from under the scene's root.
    bool done = false;
    {
        // Options the import read itself carry every setting given so far.
        const GivenSettings given(*this, streamOptions,
                                  streamOptions == owned ? 0 : HandedOutAt(streamOptions));
        done = reader->Read(scene, streamOptions);
    }
    TakeStatusFrom(*reader);
    if (!done) {
        TakeReaderFailure(*reader);
    }
    DestroyStreamOptions(owned);
    return done;
}

std::string NZynImporter::OpenFailureText(int code, const char* reason) const {
    std::string text = reason != nullptr ? reason : "";
    // The scene reader opens a name without the ".zyn" extension with it: the text names the file given and
    // the name tried.
    const NString given = FileNameText();
    if (!IsSceneReaderFormat(formatIndex) || given.IsEmpty() || HasExtension(given, "zyn")) {
        return text;
    }
    const std::string givenText(given.Buffer(), static_cast<size_t>(given.GetLen()));
    const std::string tried = givenText + ".zyn";
    const size_t at = text.find(tried);
    if (at != std::string::npos) {
        text.replace(at, tried.size(), givenText + " (tried " + tried + ")");
    } else if (code == NReader::ErrorFileNotOpened) {
        text += " (file " + givenText + ", tried " + tried + ")";
    }
    return text;
}

std::string NZynImporter::ShortageSubject(const char* what) const {
    return std::string(what) + " " + ExtractFileName(FileNameText(), true).Buffer();
}

void NZynImporter::TakeReaderFailure(const NReader& failed) {
    // The front end's code for each reader code, in the reader's order.
    static constexpr int Codes[] = {ErrorFileCorrupted,
                                    ErrorVersionNotYetSupported,
                                    ErrorVersionNoLongerSupported,
                                    ErrorFileNotOpened,
                                    ErrorFileNotCreated,
                                    ErrorPassword,
                                    ErrorStreamOptionsNotSet,
                                    ErrorUnidentified};
    static_assert(sizeof(Codes) / sizeof(Codes[0]) == NReader::ErrorCodeCount,
                  "a code for every reader code");
    const int read = failed.GetLastErrorID();
    if (read == NReader::ErrorWrongPassword) {
        GetError().SetLastError(ErrorPassword, WrongPasswordText);
        return;
    }
    const int code = read >= 0 && read < NReader::ErrorCodeCount ? Codes[read] : ErrorUnidentified;
    // The reader's own text (the reason it gave, or its code's text) when it set one.
    const char* reason = read >= 0 ? failed.GetLastErrorString() : nullptr;
    if (reason != nullptr && reason[0] != '\0') {
        GetError().SetLastError(code, reason);
    } else {
        GetError().SetLastErrorID(code);
    }
}

bool NZynImporter::WriteSummary(NStreamOptions* streamOptions) {
    auto* sceneOptions = dynamic_cast<NStreamOptionsZyn*>(streamOptions);
    auto* sceneReader = dynamic_cast<NSceneReader*>(reader);
    if (!IsSceneReaderFormat(formatIndex) || sceneOptions == nullptr || sceneReader == nullptr) {
        return false;
    }
    GetError().ClearError();
    const bool written = sceneReader->WriteSummary(sceneOptions);
    // A refused rewrite carries the reader's code and reason; a file without a summary to rewrite none.
    if (!written && reader->GetLastErrorID() >= 0) {
        TakeReaderFailure(*reader);
    }
    return written;
}

bool NZynImporter::ImportFromStore(NZynScene* scene, NStreamOptions* streamOptions, NZynObjectStore* store) {
    if (!StoreArgumentsSet(streamOptions, store)) {
        return false;
    }
    std::unique_ptr<NReader> made;
    NSceneReader* sceneReader = MakeStoreReader(made);
    if (sceneReader == nullptr) {
        return false;
    }
    SetStatusReceiver(streamOptions);
    // The scene reader answers a shortage itself (code 7): no exception leaves its read.
    bool done = sceneReader->ReadFromStore(scene, streamOptions, store);
    TakeStatusFrom(*sceneReader);
    if (!done) {
        TakeReaderFailure(*sceneReader);
    }
    return done;
}

NStreamOptions* NZynImporter::GetStoreImportOptions(NZynObjectStore* store) {
    if (store == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotCreated);
        return nullptr;
    }
    std::unique_ptr<NReader> made;
    NSceneReader* sceneReader = MakeStoreReader(made);
    if (sceneReader == nullptr) {
        return nullptr;
    }
    NStreamOptions* read = sceneReader->GetStoreReadOptions(store);
    if (read == nullptr) {
        // A shortage keeps the reader's text naming memory.
        if (sceneReader->GetLastErrorID() == NReader::ErrorUnidentified) {
            GetError().SetLastError(ErrorUnidentified, sceneReader->GetLastErrorString());
        } else {
            GetError().SetLastErrorID(ErrorUnidentified);
        }
    }
    return read;
}

NSceneReader* NZynImporter::MakeStoreReader(std::unique_ptr<NReader>& made) {
    try {
        made.reset(MakeReader(SceneReaderIndex));
    } catch (const std::bad_alloc&) {
        made.reset();
    }
    auto* sceneReader = dynamic_cast<NSceneReader*>(made.get());
    if (sceneReader == nullptr) {
        // The scene reader is always there: only memory can refuse it.
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [] { return std::string("the reader of a nested scene"); });
    }
    return sceneReader;
}

}  // namespace zyn
