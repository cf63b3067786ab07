// NWriter and NReader: the bases of every per-format writer and reader, with their error tables, the status
// message the front ends copy after a transfer, and the checks of a scene's node names before a write or
// after a read.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/readablefile.h"

namespace zyn {

class NFileReplacement;
class NStreamOptions;
class NZynNode;
class NZynObjectManager;
class NZynScene;

class NWriter {
public:
    enum ErrorCode : int {
        ErrorFileCorrupted = 0,
        ErrorFileNotOpened,
        ErrorFileNotCreated,
        ErrorOutOfDiskSpace,
        ErrorOptionsNotSet,
        ErrorUnidentified,
        ErrorNameNotWritable,
        ErrorValueNotWritable,
        ErrorCodeCount
    };
    static const char* const ErrorTexts[ErrorCodeCount];

    explicit NWriter(NZynObjectManager* manager);
    NWriter(const NWriter&) = delete;
    NWriter& operator=(const NWriter&) = delete;
    virtual ~NWriter();

    virtual bool Open(const char* fileName) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    // New options suited to the writer; the caller destroys them.
    virtual NStreamOptions* CreateStreamOptions() = 0;
    // Writes the scene into the open output through the writer's own WriteScene, and keeps the outcome that
    // decides Close; without an open output (no Open, a failed one, after Close or Discard) false with code 1
    // and nothing written. The write counts as failed from its start, and an exception thrown by it is a
    // failure (code 5 with its text). A later Write since Open starts the output afresh: only the last
    // Write's content is ever put in place.
    bool Write(NZynScene* scene, NStreamOptions* options);
    // From the scene's root node, which must have exactly one child: down through single children to the
    // first marked node; null when a node on the way has not exactly one child.
    virtual NZynNode* FindSkeletonRoot(NZynScene* scene);
    // Lists (a line end, four blanks and the name without its kind prefix) every node of the subtree whose
    // name holds a blank, a tab or a line end, in depth-first order; true when there is none. False, with the
    // refusal noted (see MemoryRefusalCount), when memory cut the walk short: the write then fails for memory.
    virtual bool CheckNodeNames(NZynNode* node, NString& list);
    // Ends an open output without keeping it, after a failed write: a file that was there keeps what it held
    // and the new one is removed; the outcome's record ends.
    virtual bool Discard() = 0;
    // The text of a Close that puts nothing in place because no Write was made since Open.
    static constexpr const char* TextNothingWritten = "Nothing was written: the file was left as it was";

    // The one name check and the one value check of every writer: what a format cannot hold is refused, never
    // split, cut or changed. Each answers true when the name or value can be written as it is; otherwise it
    // sets ErrorNameNotWritable or ErrorValueNotWritable with a status text naming the node (and channel).
    // A name is refused when it is empty, longer than maxBytes (0: no limit), or holds a control character
    // or a byte of forbidden (null: none); for formats whose lines a first character or a number decides,
    // also when it begins with a byte of forbiddenFirst or, with numberStart set, when such a reader reads a
    // number at its start: a sign at most, then a digit or a point ("1a", "-.5x"; "Infantry", "nan" and "-x"
    // are names), or, for formats whose readers cut the end of a name, when it ends with a byte of
    // forbiddenLast. kind is what the status text calls the name's owner.
    bool CheckWritableName(const char* name, const char* forbidden, size_t maxBytes,
                           const char* kind = "node", const char* forbiddenFirst = nullptr,
                           bool numberStart = false, const char* forbiddenLast = nullptr);
    // A value is refused when it is not finite.
    bool CheckWritableValue(double value, const char* node, const char* channel);
    // A value for a single-precision field is refused when it is not finite or outside float's range.
    bool CheckWritableFloat(double value, const char* node, const char* channel);
    // A value is refused when it is not finite or its magnitude passes the limit the format can hold.
    bool CheckWritableRange(double value, double limit, const char* node, const char* channel);
    // The same checks for writers that keep their own error: true when writable, otherwise false with the
    // status text in reason.
    static bool IsWritableName(const char* name, const char* forbidden, size_t maxBytes, const char* kind,
                               NString& reason, const char* forbiddenFirst = nullptr,
                               bool numberStart = false, const char* forbiddenLast = nullptr);
    static bool IsWritableValue(double value, const char* node, const char* channel, NString& reason);
    static bool IsWritableFloat(double value, const char* node, const char* channel, NString& reason);
    static bool IsWritableRange(double value, double limit, const char* node, const char* channel,
                                NString& reason);

    NZynObjectManager* GetObjectManager() const { return manager; }
    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }
    // The notice of the file the last Open opened (written in place: a failed write cannot keep its old
    // content) with what its Place added, then the writer's own text.
    void GetStatusText(NString& out) const {
        out = openNotice;
        out += message;
    }
    void ClearStatusText() { message.Empty(); }
    void SetStatusText(const char* text) { message = text != nullptr ? text : ""; }
    // Adds a line to the writer's own text (the open notice stays once, at the head).
    void AppendStatusText(const NString& text) { message += text; }
    // Sets the code with the reason as its text, or with the code's own text when there is no reason.
    void SetFailure(int code, const NString& reason);
    // A Close that failed, with the errno value of what failed: no room, a quota, a file too large (or a
    // write whose value is unknown, 0) set ErrorOutOfDiskSpace, memory refused (ENOMEM) the shortage answer,
    // anything else ErrorFileNotCreated; the reason as its text.
    void SetCloseFailure(int errorNumber, const NString& reason);
    // A write of the file that failed: the code and text of the system's reason when the replacement
    // recorded one (SetCloseFailure), else ErrorOutOfDiskSpace with the reason given.
    void SetWriteFailure(const NFileReplacement* replacement, const NString& reason);
    // Adds to the failure's text every file that the replacement left beside the target (a staging file or
    // a copy that could not be removed), once.
    void NameLeftBehind(const NFileReplacement* replacement);
    // What a shortage text names: "the export to FILE" (the file opened), or "the export".
    std::string ExportText() const;
    // An output file that did not open: the code, with the reason of the file's own replacement when it
    // refused the target as such (a symbolic link, a folder, a name the system refuses), else with the text
    // given (when it is empty, the replacement's reason, or else the code's own text). The replacement is
    // null when none was begun.
    void SetOpenFailure(int code, const NFileReplacement* replacement, const NString& otherwise);
    // The same with the replacement's status (an NFileReplacement::Status) and message, kept by a writer
    // whose file object is gone.
    void SetOpenFailure(int code, int status, const NString& reason, const NString& otherwise);
    // The end of every Open that succeeded: remembers the name (a relative one behind the folder current
    // now) and the folder the replacement resolved for it, for a later Write to start afresh there, and keeps
    // the notice of the file's own replacement (written in place: a failed write cannot keep its old
    // content), as a line of its own, at the head of the status text until the next Open. An empty name
    // (an output that is no file) is not begun again.
    void SetOpened(const char* fileName, const NFileReplacement* replacement);
    // The end of every Close that put the file in place: the notice of the file's replacement, with what
    // Place added to it (a folder that could not be flushed, a hard link split since Open), takes the place
    // of the one Open kept.
    void SetPlaced(const NFileReplacement* replacement);

protected:
    // The writer's own write into its open output; Write keeps its outcome.
    virtual bool WriteScene(NZynScene* scene, NStreamOptions* options) = 0;
    // Starts the open output afresh before a later Write since Open: by default the output is discarded and
    // the remembered name opened again. False, with the error set, when it cannot be.
    virtual bool RestartOutput();

    // FindSkeletonRoot's walk from a root node.
    static NZynNode* FindSkeletonRootBelow(NZynNode* root);

    // What the open output has had: an output is put in place only after a Write that succeeded. Open sets
    // None, Write Failed when it starts and Succeeded when the writer's own write ended well; Close and
    // Discard end the record.
    enum class WriteOutcome : int { None = 0, Failed, Succeeded };
    void SetWriteOutcome(WriteOutcome value) { outcome = value; }
    WriteOutcome GetWriteOutcome() const { return outcome; }
    // The answer of Write, and of every writer's Close, when no output is open (no Open, a failed one, after
    // Close or Discard): false with code 1, the record ended. After a later Write whose new start of the
    // file failed, false with that failure's code and text kept.
    bool RefuseNotOpened();
    // Close's test, which ends the record: true after a Write that succeeded; otherwise false, the caller
    // discarding its output, with a failed Write's code and text kept or, when none was made, code 2 with
    // TextNothingWritten.
    bool TakeWrittenOutput();

private:
    // Keeps the replacement's notice (none for null) as the head line of the status text.
    void KeepNotice(const NFileReplacement* replacement);

    NZynObjectManager* manager;
    NError error;
    NString message;
    NString openNotice;
    // The name the last Open that succeeded was given.
    NString openedName;
    // The folder that Open resolved for that name (a descriptor of the writer's own, -1 when none): a later
    // Write begins the file again there.
    int openedFolder = -1;
    WriteOutcome outcome = WriteOutcome::None;
};

// The text of a read or write that memory shortage ended: "There is not enough memory for <what>."; empty,
// with the refusal noted, when memory refuses the text (a caller then sets MemoryShortFallbackText).
std::string MemoryShortText(const std::string& what);
// The text of a shortage when memory refuses the words of MemoryShortText too; it fits NString's inline
// buffer, so setting it allocates nothing.
inline constexpr const char* MemoryShortFallbackText = "There is not enough memory.";

// Sets the code with MemoryShortText of the words the callable builds (a std::string) as the error's
// text; when memory refuses the words or their copy, MemoryShortFallbackText. Throws nothing: a shortage
// is answered even when every allocation after it is refused.
template <class Words> void SetMemoryShortFailure(NError& error, int code, Words&& words) noexcept {
    error.SetLastError(code, MemoryShortFallbackText);
    try {
        const std::string text = MemoryShortText(words());
        error.SetLastErrorString(text.c_str());
    } catch (...) {
    }
    // A copy that memory refused leaves the text invalid (reading "").
    const char* kept = error.GetLastErrorString();
    if (kept == nullptr || kept[0] == '\0') {
        error.SetLastErrorString(MemoryShortFallbackText);
    }
}

class NReader {
public:
    enum ErrorCode : int {
        ErrorFileCorrupted = 0,
        ErrorVersionNotYetSupported,
        ErrorVersionNoLongerSupported,
        ErrorFileNotOpened,
        ErrorFileNotCreated,
        ErrorWrongPassword,
        ErrorOptionsNotSet,
        ErrorUnidentified,
        ErrorCodeCount
    };
    static const char* const ErrorTexts[ErrorCodeCount];

    explicit NReader(NZynObjectManager* manager);
    NReader(const NReader&) = delete;
    NReader& operator=(const NReader&) = delete;
    virtual ~NReader();

    // The one way a file is opened for a read: a path that is there but is not a regular file (a FIFO, a
    // device, a folder) is refused before anything opens it, with code 3 and a text naming it; otherwise
    // the reader's own FileOpen, whose files stay under a shared lock (see OpenRegularFileForReading) until
    // the reader is destroyed or opens another input, or, under an NReadLockScope of GetInputLocks, for
    // the reads of that scope alone: a file that a writer kept locked is refused with code 3 and
    // LockedFileText.
    bool OpenInput(const char* fileName);
    // The locks of the files the last OpenInput opened (NReadLockScope).
    NReadLocks& GetInputLocks() { return inputLocks; }

protected:
    // Code 7 with MemoryShortText of the words given followed by " of " and the name of the file the last
    // OpenInput was given (the words alone without one).
    void SetMemoryShortError(const char* what) noexcept;
    // Takes away, the last first, the children the read hung under the root after the first kept ones, with
    // all below them: what a failed read made in the caller's scene goes with it.
    void RemoveRootChildrenAfter(NZynNode* root, int kept) noexcept;
    // The reader's own open of its input; OpenInput calls it once the path passed the test, and nothing
    // else may.
    virtual bool FileOpen(const char* fileName) = 0;
    // The reader's own read into the scene; Read calls it.
    virtual bool ReadScene(NZynScene* scene, NStreamOptions* options) = 0;
    // Whether a read changes the scene by the nodes it hangs under the root alone: Read then fails one that
    // went on past a part memory refused (see MemoryRefusalCount) and takes those nodes away. The other
    // readers answer a refused part themselves.
    virtual bool AddsRootChildrenOnly() const { return false; }

public:
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // New options read from the open file (the caller destroys them), or null.
    virtual NStreamOptions* GetReadOptions(bool readAllowed) = 0;
    // Reads the open file into the scene through the reader's own ReadScene. A memory shortage that escapes
    // it, or one it went on past (see AddsRootChildrenOnly), fails the read with code 7 and a text naming
    // the file: no exception leaves a read, whether the front end or a caller of the reader itself makes
    // it. A read that fails for any reason leaves no node it hung under the scene's root.
    bool Read(NZynScene* scene, NStreamOptions* options);
    // Lists every distinct node name of the subtree that a node met before already had (a line end, four
    // blanks and the name without its kind prefix), once, in order of first clash; true when there is none.
    // False, the list as it was, with code 7 when memory refused the walk a part (noted, see
    // MemoryRefusalCount): the caller fails for memory.
    virtual bool ReportDuplicateNames(NZynNode* node, NString& list);

    NZynObjectManager* GetObjectManager() const { return manager; }
    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }
    void GetStatusText(NString& out) const { out = message; }
    void ClearStatusText() { message.Empty(); }
    void SetStatusText(const char* text) { message = text != nullptr ? text : ""; }

private:
    NZynObjectManager* manager;
    NError error;
    NString message;
    // The name of the file the last OpenInput was given, for the text of a shortage.
    NString inputName;
    NReadLocks inputLocks;
};

} // namespace zyn
