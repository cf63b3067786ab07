// NFileReplacement: the one way every writer puts a file in place. The content goes into a new file made in
// the target's folder under a unique name; only once it is complete, written out and closed does that file
// take the target's name, in one rename. A write that fails or is abandoned leaves the old file as it was and
// nothing beside it. A target that is a symbolic link, a folder, a FIFO or any other special file is refused,
// except a character device (/dev/null, /dev/full), which has no content to keep and is written in place.
// Also the test that a path names a regular file before a reader opens it.
#pragma once

#include <cstdio>

#include "foundation/nstring.h"

namespace zyn {

class NFileReplacement {
public:
    enum Status : int {
        Ready = 0,
        NoTarget,
        TargetIsLink,
        TargetNotRegular,
        TargetReadOnly,
        TargetExists,
        NotCreated,
        WriteFailed,
        NotReplaced,
        // Not a failure: a character device target, written in place.
        WriteInPlace
    };
    // Replace puts the new file over an existing one; CreateOnly never replaces a file (TargetExists).
    enum Kind : int { Replace = 0, CreateOnly = 1 };

    NFileReplacement() = default;
    NFileReplacement(const NFileReplacement&) = delete;
    NFileReplacement& operator=(const NFileReplacement&) = delete;
    // Discards what was not committed.
    ~NFileReplacement();

    // Checks the target and creates the new file beside it, open for reading and writing, with the old
    // file's permissions (a new target gets those of any new file). False with the status and message set.
    bool Begin(const char* target, Kind kind = Replace);
    // Between Begin and Commit or Discard.
    bool IsActive() const { return active; }
    // The new file's descriptor while this object owns it; -1 otherwise.
    int GetDescriptor() const { return descriptor; }
    // Gives the descriptor to the caller, who closes it (checking the close) before Commit.
    int ReleaseDescriptor();
    // Gives the descriptor to a C stream of that fopen mode (no truncation); the caller closes the stream.
    // Null when the stream cannot be made (the descriptor stays owned).
    FILE* OpenStream(const char* mode);
    // Closes the descriptor when still owned (a failed close fails the commit), then gives the new file the
    // target's name. On any failure the new file is removed, the target is untouched and the result is false.
    bool Commit();
    // Closes the descriptor when still owned and removes the new file; the target is untouched.
    void Discard();

    // The C streams of the file classes, through one road for each direction: a mode that writes ("w...")
    // begins this replacement and writes its new file; "r" without "+" opens only a regular file
    // (OpenRegularStreamForReading); any other mode is fopen's. Null on failure.
    FILE* OpenPathStream(const char* path, const char* mode);
    // Closes the stream (null is ignored) and, while this replacement is active, commits it when the close
    // succeeded and ok holds, else discards it. True when everything held.
    bool CloseStream(FILE*& stream, bool ok);
    // Closes the stream (null is ignored) without keeping what was written.
    void DiscardStream(FILE*& stream);

    // What Begin answers for a target it refuses as such (a symbolic link, not a regular file, read-only);
    // empty when the target may be replaced.
    static NString RefusalText(const char* target);

    Status GetStatus() const { return status; }
    // The errno value of the step that failed; 0 when none did.
    int GetErrorNumber() const { return errorNumber; }
    // What failed, naming the target ("Unable to create file NAME: NAME is a symbolic link").
    const NString& GetMessage() const { return message; }
    const NString& GetTarget() const { return target; }
    const NString& GetNewPath() const { return newPath; }

private:
    bool Fail(Status code, int number, const NString& text);
    // Begin's test of the target: Ready, or the status of its refusal with errno value and message.
    static Status CheckTarget(const char* path, Kind kind, int& number, NString& text, bool& exists,
                              unsigned& permissions);

    NString target;
    NString newPath;
    int descriptor = -1;
    Kind kind = Replace;
    bool active = false;
    // The target is a device written through its own descriptor: nothing is renamed or removed.
    bool inPlace = false;
    Status status = Ready;
    int errorNumber = 0;
    NString message;
};

// True when the path (trailing separators ignored) is itself a symbolic link.
bool IsSymbolicLinkPath(const char* path);

// Whether a reader may open the path: a regular file, examined without opening it, so that a FIFO, a device
// or a folder is refused before any open could block on it.
enum class NReadablePath : int { Regular = 0, Missing, NotRegular };
NReadablePath CheckReadablePath(const char* path);
// The reader's refusal of a path that is there but is not a regular file.
NString NotRegularFileText(const char* path);
// Opens a regular file read-only without blocking on a FIFO or device (refused, as a folder is); -1
// otherwise. The descriptor is blocking again when returned.
int OpenRegularFileForReading(const char* path);
// As OpenRegularFileForReading, as a C stream of the read mode given ("r" or "rb"); null otherwise.
FILE* OpenRegularStreamForReading(const char* path, const char* mode);

} // namespace zyn
