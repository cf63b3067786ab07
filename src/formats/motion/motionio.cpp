// The shared steps of the text motion-capture writers and readers.
#include "formats/motion/motionio.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "formats/motion/motionfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

namespace {

// Whether memory refused the file object, its line buffer or a step of its opening (the replacement's or
// the C library's, errno as the failed open left it): a shortage, not a target that does not open.
bool IsFileShortOfMemory(const NMotionFile* file) {
    // The null test has to stand first, since the others ask the file object. errno counts only if
    // the caller cleared it before the open and nothing has changed it since.
    return file == nullptr || file->GetBufferSize() == 0 ||
           file->GetReplacement().GetErrorNumber() == ENOMEM || errno == ENOMEM;
}

} // namespace

void SetOpenMemoryShortFailure(NWriter& writer, const char* fileName) noexcept {
    // Noted, so that whoever runs the open counting refusals (the front end) knows it for a shortage.
    NoteMemoryRefusal();
    // Clears the open failure to a plain one without a replacement or a text; the call after it
    // then puts in the text that names memory.
    writer.SetOpenFailure(NWriter::ErrorUnidentified, nullptr, NString());
    SetMemoryShortFailure(writer.GetError(), NWriter::ErrorUnidentified, [fileName] {
        return fileName != nullptr ? "the export to " + std::string(ExtractFileName(fileName, true).Buffer())
                                   : std::string("the export");
    });
}

void SetOpenMemoryShortFailure(NReader& reader, const char* fileName) noexcept {
    NoteMemoryRefusal();
    // The text is handed over as a function, so this noexcept function builds no string before the
    // call. The status text is copied from the error and so has to come after it.
    SetMemoryShortFailure(reader.GetError(), NReader::ErrorUnidentified, [fileName] {
        return "the reader of " +
               std::string(fileName != nullptr ? ExtractFileName(fileName, true).Buffer() : "a file");
    });
    reader.SetStatusText(reader.GetLastErrorString());
}

NMotionTextWriter::~NMotionTextWriter() {
    // Leaving the writer without closing acts like Close: output whose last Write succeeded is put
    // in place, other output is dropped.
    if (file != nullptr) {
        Close();
    }
}

bool NMotionTextWriter::Open(const char* fileName) {
    if (file != nullptr) {
        Close();
    }
    // Reset after the old file is closed, because Close still needs that file's outcome to decide
    // whether to keep it.
    SetWriteOutcome(WriteOutcome::None);
    return OpenOrAnswerShortage(*this, fileName, [&] { return OpenFile(fileName); });
}

bool NMotionTextWriter::OpenFile(const char* fileName) {
    file = MakeFile();
    // Cleared after MakeFile, so that an ENOMEM found below comes from the open.
    errno = 0;
    const bool opened = file != nullptr && fileName != nullptr && file->Open(fileName, "w");
    // Tested at once after the open, before a delete or a string could change errno. A null name
    // is left out here and ends in the general failure below.
    if (!opened && fileName != nullptr && IsFileShortOfMemory(file)) {
        delete file;
        file = nullptr;
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    if (!opened) {
        // The replacement's reason when it gave one (the system's, for the target, its folder or the
        // temporary folder), else the writer's own text.
        std::string text =
            std::string("Cannot open file \"") + (fileName != nullptr ? fileName : "") + "\" for writing.";
        // The failure reads the replacement's reason out of the file object, so the object is
        // deleted only afterwards.
        SetOpenFailure(ErrorFileNotOpened, file != nullptr ? &file->GetReplacement() : nullptr,
                       NString(text.c_str()));
        delete file;
        file = nullptr;
        return false;
    }
    SetOpened(fileName, &file->GetReplacement());
    return true;
}

// The file object goes away on every path past the first check, so a failed close cannot be tried
// again. The result and any failure text are taken from the object before it is deleted.
bool NMotionTextWriter::Close() {
    if (file == nullptr) {
        return RefuseNotOpened();
    }
    // A file whose last Write failed, or that had none, is dropped: the file that was there stays.
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    bool closed = file->Close();
    if (closed) {
        SetPlaced(&file->GetReplacement());
    } else {
        SetCloseFailure(file->GetReplacement().GetErrorNumber(), file->GetFailureText());
    }
    delete file;
    file = nullptr;
    return closed;
}

// Succeeds without an open file too. The outcome is cleared in either case, so nothing of the
// dropped output counts for a later Close.
bool NMotionTextWriter::Discard() {
    SetWriteOutcome(WriteOutcome::None);
    if (file != nullptr) {
        file->Discard();
        // A failure names the files left beside the target.
        NameLeftBehind(&file->GetReplacement());
        delete file;
        file = nullptr;
    }
    return true;
}

NZynNode* NMotionTextWriter::BeginWrite(NZynScene* scene, NStreamOptions* options, const char* namesMessage,
                                        NStreamOptionsMotion*& motionOptions, const NMotionNameRules& rules,
                                        const char* rootMessage) {
    // Stays null until every check has passed, so a caller gets the options only together with a
    // root node.
    motionOptions = nullptr;
    if (file == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return nullptr;
    }
    NZynNode* root = FindSkeletonRoot(scene);
    if (root == nullptr) {
        GetError().SetLastError(ErrorFileNotCreated, rootMessage);
        return nullptr;
    }
    if (options == nullptr || !options->Is(NStreamOptionsMotion::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return nullptr;
    }
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    NString message(namesMessage != nullptr ? namesMessage : "");
    // The check over the whole skeleton runs only when the caller gives a message to build on; a
    // null message skips it. The rules for single names below apply in both cases.
    if (namesMessage != nullptr && !CheckNodeNames(root, message)) {
        motion->ShowErrorMessage("Error", message, "OK", nullptr, nullptr, 0);
        SetStatusText(message);
        SetFailure(ErrorNameNotWritable, message);
        return nullptr;
    }
    // Walks the tree with its own stack, so a deep skeleton does not use up the call stack.
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        if (!CheckWritableName(node->GetNameWithoutPrefix(), rules.forbidden, rules.maxBytes, "node",
                               rules.forbiddenFirst, rules.numberStart)) {
            return nullptr;
        }
        // Children are pushed from last to first because the stack returns the latest first: for
        // children A and B, A is visited before B. The name refused is thus the first one in the
        // order of the tree.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.push_back(node->GetChild(i));
        }
    }
    motionOptions = motion;
    return root;
}

// Values and channels run in parallel, so both must hold count entries. The first NaN or infinity
// ends the loop, and CheckWritableValue is given its channel's name.
bool NMotionTextWriter::CheckValues(NZynNode* node, const double* values, int count,
                                    const char* const* channels) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return CheckWritableValue(values[i], node->GetNameWithoutPrefix(), channels[i]);
        }
    }
    return true;
}

// Asks the file for its write state after the writing is done. It leaves the file open: whether
// the output is kept is decided in Close.
bool NMotionTextWriter::EndWrite() {
    if (file != nullptr && !file->IsWriteOk()) {
        SetWriteFailure(&file->GetReplacement(), file->GetFailureText());
        return false;
    }
    return true;
}

NMotionTextReader::~NMotionTextReader() {
    delete file;
}

bool NMotionTextReader::FileOpen(const char* fileName) {
    delete file;
    file = nullptr;
    path.Empty();
    file = MakeFile();
    // MadeFile has already deleted the object and set the error when it returns false.
    if (!MadeFile(fileName)) {
        return false;
    }
    errno = 0;
    // With a null name errno is still 0, so FailOpen answers ErrorFileNotOpened.
    if (fileName == nullptr || !file->Open(fileName, "r")) {
        return FailOpen(fileName);
    }
    path = fileName;
    if (!path.IsValid()) {
        delete file;
        file = nullptr;
        path.Empty();
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    return true;
}

// Shared by FileOpen and OpenMemory. On failure it leaves no file object behind, so
// IsFileShortOfMemory's counterpart for readers needs no second test in its callers.
bool NMotionTextReader::MadeFile(const char* fileName) {
    // The file object or its line buffer refused: a shortage, not a file that does not open.
    if (file != nullptr && file->GetBufferSize() > 0) {
        return true;
    }
    delete file;
    file = nullptr;
    return FailForMemory("the reader of " + std::string(fileName != nullptr
                                                            ? ExtractFileName(fileName, true).Buffer()
                                                            : "a file"));
}

bool NMotionTextReader::FailOpen(const char* fileName) {
    // Saved first, because the delete that follows may change errno.
    const bool memoryShort = errno == ENOMEM;
    delete file;
    file = nullptr;
    if (memoryShort) {
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    return Fail(ErrorFileNotOpened);
}

bool NMotionTextReader::OpenMemory(const void* data, std::size_t size, const char* fileName) {
    delete file;
    file = nullptr;
    path.Empty();
    // A public entry of its own, outside Read's guard: a shortage in it is answered here.
    try {
        file = MakeFile();
        if (!MadeFile(fileName)) {
            return false;
        }
        errno = 0;
        if (!file->OpenMemory(data, size)) {
            return FailOpen(fileName);
        }
        path = fileName != nullptr ? fileName : "";
        if (!path.IsValid()) {
            // Joins the handler below, which clears the file and the path together, so a failed
            // open leaves the reader as if nothing had been opened.
            throw std::bad_alloc();
        }
        return true;
    } catch (const std::bad_alloc&) {
        delete file;
        file = nullptr;
        path.Empty();
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
}

bool NMotionTextReader::FileClose() {
    if (file == nullptr) {
        return Fail(ErrorFileNotOpened);
    }
    delete file;
    file = nullptr;
    path.Empty();
    return true;
}

NStreamOptions* NMotionTextReader::GetReadOptions(bool) {
    if (file == nullptr) {
        Fail(ErrorFileNotOpened);
        return nullptr;
    }
    // A reason left by an earlier read would otherwise be reported for this scan.
    file->ClearReadFailure();
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    bool scanned = false;
    try {
        scanned = options != nullptr && ScanOptions(*options);
    } catch (const std::bad_alloc&) {
        // The options are not null here: the only call in the try block is ScanOptions, which runs
        // only when they exist. Setting them to null sends this case through the same shortage
        // answer as a failed Create.
        options->Destroy();
        options = nullptr;
    }
    if (options == nullptr) {
        SetMemoryShortFailure(GetError(), ErrorUnidentified, [this] {
            return "the options of " + std::string(ExtractFileName(path, true).Buffer());
        });
        SetStatusText(GetLastErrorString());
        return nullptr;
    }
    // A line that was too long fails the scan even if ScanOptions returned true, as its values may
    // come from a line that was not whole.
    if (!scanned || file->IsLineTooLong()) {
        options->Destroy();
        if (file->IsLineRefused()) {
            FailRead();
            return nullptr;
        }
        // The scan's own reason, where the file ends when the scan stopped at its end, or the file's
        // emptiness.
        if (file->GetReadFailure().empty() && !file->NoteCut() && file->Rewind()) {
            file->NoteIfEmpty();
        }
        FailRead();
        return nullptr;
    }
    return options;
}

NStreamOptionsMotion* NMotionTextReader::BeginRead(NStreamOptions* options, const char* caption) {
    if (file == nullptr) {
        Fail(ErrorFileNotOpened);
        return nullptr;
    }
    if (options == nullptr || !options->Is(NStreamOptionsMotion::ClassIndex())) {
        Fail(ErrorOptionsNotSet);
        return nullptr;
    }
    // An empty file has nothing to read: it is no file of the format.
    file->ClearReadFailure();
    // Reading starts from the top again because GetReadOptions may have moved through the file
    // while scanning it.
    if (file->Rewind() && file->NoteIfEmpty()) {
        FailRead();
        return nullptr;
    }
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    motion->ReportStatus(0, caption, 0.0f);
    return motion;
}

NZynNode* NMotionTextReader::CreateReferenceNode(const char* prefix) {
    NString name(prefix);
    name += ":reference";
    return GetObjectManager()->CreateNode(name);
}

bool NMotionTextReader::CheckDuplicates(NZynNode* reference, NStreamOptionsMotion& options) {
    NString message("Duplicate names found in ");
    message += ExtractFileName(path, true);
    message += ":";
    // Taken just before the check, so that a false result caused by a refused allocation is not
    // shown to the user as duplicate names.
    const std::uint64_t refused = MemoryRefusalCount();
    if (!ReportDuplicateNames(reference, message)) {
        if (MemoryRefusalCount() != refused) {
            return FailForMemory("the names of " + std::string(ExtractFileName(path, true).Buffer()));
        }
        options.ShowErrorMessage("Error", message, "Ok", nullptr, nullptr, 0);
        SetStatusText(message);
        // Duplicates count as a corrupted file here, whereas NMotionImporter answers them with
        // ErrorOptionsNotSet because it has an option that renames them.
        return Fail(ErrorFileCorrupted);
    }
    return true;
}

bool NMotionTextReader::Fail(int code) {
    GetError().SetLastErrorID(code);
    return false;
}

bool NMotionTextReader::Refuse(const std::string& text, int code) {
    SetStatusText(text.c_str());
    GetError().SetLastError(code, text.c_str());
    return false;
}

bool NMotionTextReader::FailRead() {
    // A refused line comes first: the read then stopped for lack of memory, and any other reason
    // noted for the file would mislead.
    if (file != nullptr && file->IsLineRefused()) {
        return FailForMemory("the lines of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    // A read that stopped at the end of the file names where the file ends.
    if (file != nullptr && !file->ReadFailureOrCut().empty()) {
        return Refuse(file->GetReadFailure());
    }
    return Fail(ErrorFileCorrupted);
}

bool NMotionTextReader::FailForMemory(const std::string& what) {
    SetMemoryShortFailure(GetError(), ErrorUnidentified, [&what] { return what; });
    SetStatusText(GetLastErrorString());
    return false;
}

} // namespace zyn
