// NWriter and NReader: error tables and the node-name checks.
#include "sceneio/iobase.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <new>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/directory.h"
#include "foundation/filereplacement.h"
#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"
#include "foundation/paths.h"
#include "foundation/readablefile.h"
#include "foundation/textscan.h"
#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

namespace zyn {

std::string MemoryShortText(const std::string& what) {
    try {
        return "There is not enough memory for " + what + ".";
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return std::string();
    }
}

const char* const NWriter::ErrorTexts[NWriter::ErrorCodeCount] = {
    "File is corrupted",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Stream options not set",
    "Unidentified error",
    "Name can not be written in this format",
    "Value can not be written in this format",
};

const char* const NReader::ErrorTexts[NReader::ErrorCodeCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Wrong password",
    "Stream options not set",
    "Unidentified error",
};

namespace {

void AppendListedName(NString& list, const char* name) {
    list += "\n    ";
    list += name;
}

} // namespace

NWriter::NWriter(NZynObjectManager* manager) : manager(manager), error(ErrorTexts, ErrorCodeCount) {}

NWriter::~NWriter() {
    if (openedFolder >= 0) {
        close(openedFolder);
    }
}

NZynNode* NWriter::FindSkeletonRoot(NZynScene* scene) {
    return FindSkeletonRootBelow(scene != nullptr ? scene->GetRootNode() : nullptr);
}

NZynNode* NWriter::FindSkeletonRootBelow(NZynNode* root) {
    if (root == nullptr || root->GetChildCount() != 1) {
        return nullptr;
    }
    NZynNode* node = root->GetChild(0);
    while (node != nullptr && !node->GetMark(false)) {
        if (node->GetChildCount() != 1) {
            return nullptr;
        }
        node = node->GetChild(0);
    }
    return node;
}

void NWriter::SetFailure(int code, const NString& reason) {
    if (reason.IsValid() && !reason.IsEmpty()) {
        error.SetLastError(code, reason.Buffer());
    } else {
        error.SetLastErrorID(code);
    }
}

void NWriter::SetCloseFailure(int errorNumber, const NString& reason) {
    if (errorNumber == ENOMEM) {
        // Memory refused a step of putting the file in place (a path, a copy's buffer): a shortage.
        SetMemoryShortFailure(error, ErrorUnidentified, [this] { return ExportText(); });
        return;
    }
    const bool noRoom =
        errorNumber == 0 || errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
    SetFailure(noRoom ? ErrorOutOfDiskSpace : ErrorFileNotCreated, reason);
}

void NWriter::SetWriteFailure(const NFileReplacement* replacement, const NString& reason) {
    if (replacement != nullptr && replacement->GetStatus() == NFileReplacement::WriteFailed) {
        SetCloseFailure(replacement->GetErrorNumber(), reason);
        return;
    }
    SetFailure(ErrorOutOfDiskSpace, reason);
}

void NWriter::NameLeftBehind(const NFileReplacement* replacement) {
    if (replacement == nullptr || replacement->GetLeftBehind().IsEmpty() || error.GetLastErrorID() == -1) {
        return;
    }
    const NString& left = replacement->GetLeftBehind();
    const char* text = error.GetLastErrorString();
    if (text != nullptr && std::strstr(text, left.Buffer()) != nullptr) {
        return;
    }
    NString named(text != nullptr ? text : "");
    if (!named.IsEmpty()) {
        named += "; ";
    }
    named += left;
    // A text memory refused to build leaves the failure's own.
    if (named.IsValid()) {
        error.SetLastError(error.GetLastErrorID(), named.Buffer());
    }
}

void NWriter::SetOpenFailure(int code, const NFileReplacement* replacement, const NString& otherwise) {
    SetOpenFailure(code, replacement != nullptr ? replacement->GetStatus() : NFileReplacement::Ready,
                   replacement != nullptr ? replacement->GetMessage() : NString(), otherwise);
}

void NWriter::SetOpenFailure(int code, int status, const NString& message, const NString& otherwise) {
    // The replacement that refused the file or could not make it says why, with the system's reason (a
    // folder missing, one that takes no new file, a temporary folder missing); the writer's own text stands
    // only where no replacement gave one.
    openNotice.Empty();
    openedName.Empty();
    const NString reason =
        status != NFileReplacement::Ready && status != NFileReplacement::WriteInPlace ? message : NString();
    SetFailure(code, reason.IsValid() && !reason.IsEmpty() ? reason : otherwise);
}

std::string NWriter::ExportText() const {
    const std::string file = ExtractFileName(openedName, true).Buffer();
    return file.empty() ? std::string("the export") : "the export to " + file;
}

void NWriter::SetOpened(const char* fileName, const NFileReplacement* replacement) {
    openedName = fileName != nullptr ? fileName : "";
    if (openedFolder >= 0) {
        close(openedFolder);
        openedFolder = -1;
    }
    // The folder the replacement resolved, held for a later Write (without one, that Write finds the folder
    // by the name, as Open did).
    if (!openedName.IsEmpty() && replacement != nullptr && replacement->GetFolderDescriptor() >= 0) {
        openedFolder = fcntl(replacement->GetFolderDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
    // A relative name is kept behind the folder current at Open: a later Write begins the same file again
    // even when the current folder has changed since.
    if (!openedName.IsEmpty() && openedName[0] != '/') {
        const NString current = GetCurrentDirectoryPath();
        if (!current.IsEmpty()) {
            openedName = current + "/" + openedName;
        }
    }
    KeepNotice(replacement);
}

void NWriter::SetPlaced(const NFileReplacement* replacement) {
    KeepNotice(replacement);
}

void NWriter::KeepNotice(const NFileReplacement* replacement) {
    openNotice = replacement != nullptr ? replacement->GetNotice() : NString();
    if (!openNotice.IsEmpty()) {
        openNotice += "\n";
    }
}

bool NWriter::Write(NZynScene* scene, NStreamOptions* options) {
    if (!IsOpen()) {
        return RefuseNotOpened();
    }
    // A host may set its file-size limit between Open and Write.
    ReadFileSizeLimit();
    // A later Write since Open replaces what an earlier one staged: never two outputs in one file.
    if (outcome != WriteOutcome::None && !RestartOutput()) {
        outcome = WriteOutcome::Failed;
        return false;
    }
    outcome = WriteOutcome::Failed;
    bool written = false;
    // A part that memory refused (a curve, a connection, an evaluation) would leave the file without it.
    bool memoryShort = false;
    try {
        const NRefusalOutcome run = RunCountingRefusals([&] { return WriteScene(scene, options); });
        written = run.done;
        // A write that went on past a refusal misses a part; one that failed after one failed for memory.
        memoryShort = run.thrown || run.refused || run.FailedForMemory();
    } catch (const std::exception& thrown) {
        error.SetLastError(ErrorUnidentified, thrown.what());
        written = false;
    } catch (...) {
        error.SetLastErrorID(ErrorUnidentified);
        written = false;
    }
    if (memoryShort) {
        SetMemoryShortFailure(error, ErrorUnidentified, [this] { return ExportText(); });
        written = false;
    }
    outcome = written ? WriteOutcome::Succeeded : WriteOutcome::Failed;
    return written;
}

bool NWriter::RestartOutput() {
    if (openedName.IsEmpty() || !IsOpen()) {
        return true;
    }
    const NString name = openedName;
    // The folder Open resolved outlives the output it held: the file begins again there, not wherever the
    // name leads now.
    const int folder = std::exchange(openedFolder, -1);
    Discard();
    message.Empty();
    bool opened = false;
    {
        const NFileReplacementFolderScope inFolder(folder, name.Buffer());
        opened = Open(name.Buffer());
    }
    if (folder >= 0) {
        close(folder);
    }
    return opened;
}

bool NWriter::RefuseNotOpened() {
    // No output open after a Write is a later Write whose new start of the file failed: its reason stays
    // the answer, once.
    const bool restartFailed = outcome == WriteOutcome::Failed;
    outcome = WriteOutcome::None;
    if (!restartFailed) {
        error.SetLastErrorID(ErrorFileNotOpened);
    }
    return false;
}

bool NWriter::TakeWrittenOutput() {
    const WriteOutcome last = outcome;
    outcome = WriteOutcome::None;
    if (last == WriteOutcome::Succeeded) {
        return true;
    }
    if (last == WriteOutcome::None || error.GetLastErrorID() == -1) {
        error.SetLastError(ErrorFileNotCreated, TextNothingWritten);
    }
    return false;
}

bool NWriter::CheckNodeNames(NZynNode* node, NString& list) {
    // Its own stack, in the order of the recursive walk: a deep tree from a file cannot exhaust the stack.
    bool clean = true;
    std::vector<std::pair<NZynNode*, int>> stack;
    if (node == nullptr) {
        return true;
    }
    // A stack that memory refuses to grow, or a list it refuses to hold, ends the walk unfinished: the
    // names are then not known to be clean, and the refusal noted fails the write for memory.
    bool refused = false;
    try {
        stack.emplace_back(node, -1);
        while (!stack.empty() && !refused) {
            auto& [current, next] = stack.back();
            if (next < 0) {
                NString name = current->GetNameWithoutPrefix();
                if (std::strpbrk(name, " \t\r\n") != nullptr) {
                    AppendListedName(list, name);
                    clean = false;
                    refused = !list.IsValid();
                }
                next = 0;
            }
            if (next < current->GetChildCount()) {
                NZynNode* child = current->GetChild(next++);
                if (child != nullptr) {
                    stack.emplace_back(child, -1);
                }
            } else {
                stack.pop_back();
            }
        }
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused) {
        NoteMemoryRefusal();
        return false;
    }
    return clean;
}

namespace {

// How a refused name's first offending byte is named in the status text.
NString DescribeByte(unsigned char c) {
    switch (c) {
    case ' ':
        return "a blank";
    case '\t':
        return "a tab";
    case '\n':
    case '\r':
        return "a line end";
    default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
        return "a control character";
    }
    return NString("'") + NString(reinterpret_cast<const char*>(&c), 1) + "'";
}

// Whether a reader of lines that a number begins takes the text's start for a number: a sign at most, then a
// digit, or a point and a digit ("1a", "-.5x", "+3"), which is where strtod reads a number. Words such as
// "inf", "nan", "Infantry" or "-x" are names to these readers. Decided from the first bytes alone, so that
// no shortage of memory can turn such a name into a writable one.
bool BeginsWithNumber(const char* text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    return isDigit(digits[0]) || (digits[0] == '.' && isDigit(digits[1]));
}

} // namespace

bool NWriter::IsWritableName(const char* name, const char* forbidden, size_t maxBytes, const char* kind,
                             NString& reason, const char* forbiddenFirst, bool numberStart,
                             const char* forbiddenLast) {
    const char* text = name != nullptr ? name : "";
    NString why;
    size_t length = std::strlen(text);
    if (length == 0) {
        why = "it is empty";
    } else if (maxBytes != 0 && length > maxBytes) {
        char limit[32];
        std::snprintf(limit, sizeof(limit), "%zu", maxBytes);
        why = NString("it is longer than ") + limit + " bytes";
    } else {
        for (const char* p = text; *p != 0; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == 0x7f || (forbidden != nullptr && std::strchr(forbidden, *p) != nullptr)) {
                why = NString("it holds ") + DescribeByte(c);
                break;
            }
        }
    }
    if (why.IsEmpty() && length != 0 && forbiddenFirst != nullptr &&
        std::strchr(forbiddenFirst, text[0]) != nullptr) {
        why = NString("it begins with ") + DescribeByte(static_cast<unsigned char>(text[0]));
    }
    if (why.IsEmpty() && numberStart && BeginsWithNumber(text)) {
        why = "it begins like a number";
    }
    if (why.IsEmpty() && length != 0 && forbiddenLast != nullptr &&
        std::strchr(forbiddenLast, text[length - 1]) != nullptr) {
        why = NString("it ends with ") + DescribeByte(static_cast<unsigned char>(text[length - 1]));
    }
    if (why.IsEmpty()) {
        return true;
    }
    reason = NString("The name of ") + (kind != nullptr ? kind : "node") + " \"" + text +
             "\" can not be written in this format: " + why + ".";
    return false;
}

namespace {

// The status text of a refused value: the node, the channel and why.
NString ValueRefusal(const char* node, const char* channel, const NString& why) {
    return NString("Node \"") + (node != nullptr ? node : "") + "\", channel \"" +
           (channel != nullptr ? channel : "") + "\": the value " + why;
}

} // namespace

bool NWriter::IsWritableValue(double value, const char* node, const char* channel, NString& reason) {
    if (std::isfinite(value)) {
        return true;
    }
    reason = ValueRefusal(node, channel,
                          NString(std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf")) +
                              " can not be written in this format.");
    return false;
}

bool NWriter::IsWritableFloat(double value, const char* node, const char* channel, NString& reason) {
    if (!IsWritableValue(value, node, channel, reason)) {
        return false;
    }
    if (std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())) {
        return true;
    }
    // The value's "%f" text, on the stack: the largest double takes 309 digits before its point.
    char text[400];
    std::snprintf(text, sizeof(text), "%f", value);
    reason = ValueRefusal(node, channel, NString(text) + " is outside the range of a single-precision field.");
    return false;
}

bool NWriter::IsWritableRange(double value, double limit, const char* node, const char* channel,
                              NString& reason) {
    if (!IsWritableValue(value, node, channel, reason)) {
        return false;
    }
    if (std::fabs(value) <= limit) {
        return true;
    }
    char text[NumberTextSize];
    *PrintGeneral(text, value, 17) = '\0';
    reason = ValueRefusal(node, channel, NString(text) + " is outside the range this format can hold.");
    return false;
}

bool NWriter::CheckWritableName(const char* name, const char* forbidden, size_t maxBytes, const char* kind,
                                const char* forbiddenFirst, bool numberStart, const char* forbiddenLast) {
    if (IsWritableName(name, forbidden, maxBytes, kind, message, forbiddenFirst, numberStart,
                       forbiddenLast)) {
        return true;
    }
    error.SetLastErrorID(ErrorNameNotWritable);
    return false;
}

bool NWriter::CheckWritableValue(double value, const char* node, const char* channel) {
    if (IsWritableValue(value, node, channel, message)) {
        return true;
    }
    error.SetLastErrorID(ErrorValueNotWritable);
    return false;
}

bool NWriter::CheckWritableFloat(double value, const char* node, const char* channel) {
    if (IsWritableFloat(value, node, channel, message)) {
        return true;
    }
    error.SetLastErrorID(ErrorValueNotWritable);
    return false;
}

bool NWriter::CheckWritableRange(double value, double limit, const char* node, const char* channel) {
    if (IsWritableRange(value, limit, node, channel, message)) {
        return true;
    }
    error.SetLastErrorID(ErrorValueNotWritable);
    return false;
}

NReader::NReader(NZynObjectManager* manager) : manager(manager), error(ErrorTexts, ErrorCodeCount) {}

NReader::~NReader() = default;

bool NReader::OpenInput(const char* fileName) {
    if (CheckReadablePath(fileName) == NReadablePath::NotRegular) {
        error.SetLastError(ErrorFileNotOpened, NotRegularFileText(fileName));
        return false;
    }
    inputName = fileName != nullptr ? ExtractFileName(NString(fileName), true) : NString();
    ClearLockRefusal();
    // The files of another input go; a lock that waited out still is not waited for again.
    const bool waitedOut = inputLocks.WaitedOut();
    inputLocks.Reset();
    inputLocks.SetWaitedOut(waitedOut);
    // A file object, buffer or name that memory refused is a shortage, not a file that did not open.
    NRefusalOutcome opened;
    {
        NReadLockScope collect(inputLocks, NReadLockScope::Kind::Input);
        opened = RunCountingRefusals([&] { return FileOpen(fileName); });
    }
    if (opened.done) {
        return true;
    }
    // A failed open keeps no lock.
    inputLocks.Reset();
    inputLocks.SetWaitedOut(waitedOut || WasLockRefused());
    if (opened.FailedForMemory()) {
        SetMemoryShortError("the opening");
        return false;
    }
    // A file a writer kept locked is named as such, whatever the reader's own open said.
    if (WasLockRefused()) {
        error.SetLastError(ErrorFileNotOpened, LockedFileText(fileName));
    }
    return false;
}

bool NReader::Read(NZynScene* scene, NStreamOptions* options) {
    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    const int rootChildren = root != nullptr ? root->GetChildCount() : 0;
    const NRefusalOutcome run = RunCountingRefusals([&] { return ReadScene(scene, options); });
    // A read that failed for memory whatever its own code said, that memory cut short with an exception, or
    // that went on past a refused part.
    const bool shortage =
        (!run.done && run.FailedForMemory() && error.GetLastErrorID() != ErrorUnidentified) || run.thrown ||
        (run.done && run.refused && AddsRootChildrenOnly());
    if (run.done && !shortage) {
        return true;
    }
    // Whatever the reason a read failed, what it hung under the caller's root goes with it.
    RemoveRootChildrenAfter(root, rootChildren);
    if (shortage) {
        SetMemoryShortError("the import");
    }
    return false;
}

void NReader::RemoveRootChildrenAfter(NZynNode* root, int kept) noexcept {
    while (root != nullptr && root->GetChildCount() > kept) {
        NZynNode* child = root->GetChild(root->GetChildCount() - 1);
        // A node that memory keeps from its removal's bookkeeping is left to its manager.
        try {
            root->RemoveChild(child);
            GetObjectManager()->DestroyNode(child, true);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
}

void NReader::SetMemoryShortError(const char* what) noexcept {
    SetMemoryShortFailure(error, ErrorUnidentified, [&] {
        std::string subject(what);
        if (!inputName.IsEmpty()) {
            subject += " of ";
            subject += inputName.Buffer();
        }
        return subject;
    });
}

bool NReader::ReportDuplicateNames(NZynNode* node, NString& list) {
    if (node == nullptr) {
        return true;
    }
    NZynSubtreeClashCollector collector(nullptr);
    for (int check = NZynSubtreeClashCollector::CheckMaterials; check < NZynSubtreeClashCollector::CheckCount;
         ++check) {
        collector.SetCheck(check, false);
    }
    // A walk that memory cut short (a node's sub-plug or a list refused, noted) has not seen every name:
    // it answers no list, and its caller fails for memory.
    const std::uint64_t refused = MemoryRefusalCount();
    collector.Collect(node);
    if (MemoryRefusalCount() != refused) {
        SetMemoryShortError("the import");
        return false;
    }
    NBlockArray<NZynNode*>& clashing = collector.GetClashingNodes();
    // The list grows only once whole: one that memory refuses to build leaves the caller's as it was.
    NString found;
    try {
        std::unordered_set<std::string> listed;
        for (int i = 0; i < clashing.GetCount(); ++i) {
            NString name = clashing[i]->GetNameWithoutPrefix();
            // The names come from the file read: its bytes are quoted escaped.
            if (listed.insert(name.Buffer()).second) {
                AppendListedName(found, EscapedBytes(name.Buffer()).c_str());
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        SetMemoryShortError("the import");
        return false;
    }
    // A name or its escaped form that memory refused (each answers the empty text, the refusal noted) would
    // leave a name out of the list.
    if (!found.IsValid() || MemoryRefusalCount() != refused) {
        NoteMemoryRefusal();
        SetMemoryShortError("the import");
        return false;
    }
    list += found;
    return clashing.GetCount() == 0;
}

} // namespace zyn
