// NFileReplacement: the one way every writer puts a file in place. The content goes into a new file made in
// the target's folder under a unique hidden name (".<name>.XXXXXX"), readable by its owner only until the
// old file's owner, group and permissions (never its set-user-ID or set-group-ID bits) are given to it; only
// once it is complete, flushed to the device and closed does that file take the target's name, in one
// rename, and the folder is flushed after it. A write that fails or is abandoned leaves the old file as it
// was and nothing beside it. Where a rename would change the file's owner, group or links, or the folder
// allows no new file, the target is written in place, with a copy of its old content kept beside it under
// such a hidden name while the write runs and put back when it fails. A target that is a symbolic link, a
// folder, a FIFO or any other special file is refused, except a character device (/dev/null, /dev/full),
// which has no content to keep and is written in place.
#pragma once

#include <cstdio>

#include "foundation/nstring.h"
#include "foundation/readablefile.h"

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
        // Not a failure: a character device or a file written in place (see Begin).
        WriteInPlace,
        // The system refuses the target's path (a name too long, a folder that may not be searched).
        TargetRefused
    };
    // Replace puts the new file over an existing one; CreateOnly never replaces a file (TargetExists).
    enum Kind : int { Replace = 0, CreateOnly = 1 };

    NFileReplacement() = default;
    NFileReplacement(const NFileReplacement&) = delete;
    NFileReplacement& operator=(const NFileReplacement&) = delete;
    // Discards what was not committed.
    ~NFileReplacement();

    // Checks the target and creates the new file beside it, open for reading and writing, with the old
    // file's owner, group and permissions but no set-id bit (a new target gets those of any new file). A
    // target that a rename would give another owner or group, that has other hard links or whose folder
    // allows no new file is opened in place instead (status WriteInPlace) and emptied once its old content
    // is copied beside it; when no copy can be made, the message says that a failed write cannot keep the
    // old content. False with the status and message set.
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
    // Flushes the new file to the device and closes the descriptor when still owned (a failed flush or close
    // fails the commit), then gives the new file the target's name and flushes the folder. On any failure
    // the new file is removed, the target keeps its old content and the result is false.
    bool Commit();
    // Closes the descriptor when still owned and removes the new file; the target is untouched (written in
    // place: its old content is put back).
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
    // Why the last Begin of this thread for this target failed: its status (Ready when it did not fail or
    // was for another target) and its message.
    static Status LastFailure(const char* target, NString& text);
    // The notice of the last Begin of this thread for this target when it succeeded with one (a file written
    // in place without a copy of its old content); empty otherwise.
    static NString LastNotice(const char* target);

    Status GetStatus() const { return status; }
    // The errno value of the step that failed; 0 when none did.
    int GetErrorNumber() const { return errorNumber; }
    // What failed, naming the target ("Unable to create file NAME: NAME is a symbolic link").
    const NString& GetMessage() const { return message; }
    const NString& GetTarget() const { return target; }
    const NString& GetNewPath() const { return newPath; }

private:
    bool Fail(Status code, int number, const NString& text);
    // Begin after its reset: the checks, then the new file or the target opened in place.
    bool BeginWrite(const char* path);
    // Begin for a target written in place: opens it, copies its old content beside it and empties it.
    bool BeginInPlace();
    // Puts the old content back into a target written in place; false when it could not.
    bool RestoreInPlace();
    // Closes and removes the copy of a target's old content.
    void RemoveBackup();

    NString target;
    NString newPath;
    // The folder that holds the target ("" for the current one) and the target's own name.
    NString folder;
    NString name;
    int descriptor = -1;
    // The replacement's own descriptor of the file written, kept until Commit to flush it to the device
    // whoever closes the other.
    int syncDescriptor = -1;
    // A target written in place: the copy of its old content, its descriptor and path.
    int backupDescriptor = -1;
    NString backupPath;
    Kind kind = Replace;
    bool active = false;
    // The target is a device written through its own descriptor: nothing is renamed or removed.
    bool inPlace = false;
    // The target is a regular file written through its own descriptor.
    bool fileInPlace = false;
    Status status = Ready;
    int errorNumber = 0;
    NString message;
};

} // namespace zyn
