// NFileReplacement: the one way every writer puts a file in place. The new content goes into a staging file
// ".<name>.new-XXXXXX", owner-only, beside the target where the folder takes a new file (else in the
// temporary folder); the target is not touched until Place. The target's folder is resolved once, at Begin,
// and every later step works relative to it; every attribute given is read from the file Begin examined.
// Place either renames the staging file over the target, when the name still holds that file, once it
// carries its owner, group, permissions (never its set-id bits), ACL and extended attributes, or, where a
// rename cannot keep those, would split a hard link in a folder only the writer may write, or the folder
// takes no new file, copies the staged content over the target in place: only the file Begin examined, under
// a lock taken within a bounded wait, after room for it is reserved and a copy of the old content is kept
// beside it as ".<name>.old-XXXXXX" (made as ".<name>.part-XXXXXX" and renamed once whole and settled; put
// back when the overwrite fails). A target that cannot be written safely is refused and left as it was. A
// target that is a symbolic link, a folder, a FIFO or any other special file is refused, except a character
// device (/dev/null, /dev/full), which has no content to keep and is written directly.
#pragma once

#include <sys/stat.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "foundation/filesizelimit.h"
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

    // Resolves the target's folder, holds the target it examines there (opened as a path) until Commit or
    // Discard, and creates the staging file, owner-only, open for reading and writing; the target is neither
    // opened for writing nor changed. Predicts the road Place takes (status WriteInPlace for a
    // target written in place) and sets the notice. False with the status and message set.
    bool Begin(const char* target, Kind kind = Replace);
    // Begin in a folder already resolved (an open folder descriptor, which the replacement duplicates): the
    // target is the last part of the path, which is looked up only there; the folder part of the path is
    // only the name the messages give.
    bool BeginIn(int folder, const char* target, Kind kind = Replace);
    // The target's folder as Begin resolved it while active (-1 otherwise): the files written with the target
    // begin in it (BeginIn).
    int GetFolderDescriptor() const { return folderDescriptor; }
    // What the user should know of this write once it began: a target written in place without a copy of
    // its old content, a hard link that the write splits, a folder that could not be flushed after Place;
    // empty when there is nothing to tell.
    const NString& GetNotice() const { return notice; }
    // The sentences of the notice that name a file left beside the target because it could not be removed
    // since Begin ("The hidden file PATH beside NAME could not be removed: REASON"); a failure's message
    // holds them too.
    const NString& GetLeftBehind() const { return leftBehind; }
    // Between Begin and Commit or Discard.
    bool IsActive() const { return active; }
    // The new file's descriptor while this object owns it; -1 otherwise.
    int GetDescriptor() const { return descriptor; }
    // Gives the descriptor to the caller, who closes it (checking the close) before Commit.
    int ReleaseDescriptor();
    // Gives the descriptor to a C stream of that fopen mode (no truncation); the caller closes the stream.
    // Null when the stream cannot be made (the descriptor stays owned).
    FILE* OpenStream(const char* mode);
    // Flushes the staged content to the device and closes the descriptor when still owned. The step that can
    // fail without touching the target: on failure the staging file is removed and the target is as it was.
    bool Flush();
    // Everything of Place that can fail without changing the target (flushing first when Flush was not
    // called): the target is checked again, and on the road in place it is opened, locked, a copy of its old
    // content is kept and room for the new one reserved. On failure the staging file is removed and the
    // target is as it was.
    bool Prepare();
    // Puts the staged content in place (Prepare first when it was not called): the rename, or the overwrite
    // in place. On failure the target keeps its old content and the result is false. keepOld: the old file
    // (or its copy) is kept until PutBack or Settle, so that a file placed with this one can fail and leave
    // both old files.
    bool Place(bool keepOld = false);
    // After Prepare: whether the target's name still holds the file prepared (still none on the rename road
    // when there was none), for a caller that waited since (another export of a pair); false with the status
    // and message set ("another file took its name"). The target is not changed.
    bool StillNamed();
    // After Place(true): puts the old content back (removes the target when there was none). False when it
    // could not be, with the message naming where the old content is kept.
    bool PutBack();
    // After Place(true): drops the old content kept; the new one stays.
    void Settle();
    // Flush, then Place.
    bool Commit();
    // Closes the descriptor when still owned and removes the staging file; the target is untouched.
    void Discard();
    // Records that a write of the new content failed (its errno value), so that the writer tells the
    // system's reason: status WriteFailed, "Unable to write file NAME: REASON". Always false.
    bool NoteWriteFailure(int number);

    // The C streams of the file classes, through one road for each direction: a mode that writes ("w...")
    // begins this replacement and writes its new file; "r" without "+" opens only a regular file
    // (OpenRegularStreamForReading); any other mode is fopen's. Null on failure (for a mode that writes, with
    // the status and message set: the stream the C library could not make too).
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
    // The staging file while it exists.
    const NString& GetNewPath() const { return newPath; }

private:
    // How Place puts the staged content in place.
    enum class Road { Rename, InPlaceWithCopy, InPlaceWithoutCopy, Device };

    // Sets the status, errno value and message; always false. A failure for memory (ENOMEM) is noted as a
    // refusal (see NoteMemoryRefusal), so that the writer answers a shortage.
    bool Fail(Status code, int number, const NString& text);
    // Fail for a path or name that memory refused to build: status NotCreated, ENOMEM.
    bool FailForMemory();
    // Begin after its reset: the checks, the staging file and the road.
    bool BeginWrite(int givenFolder, const char* path);
    // The road for the target as it stands (exists, old); false with the status and message set when no
    // road writes it safely. splitsLink: the rename splits a hard link.
    bool ChooseRoad(bool exists, const struct stat& old, Road& chosen, bool& splitsLink);
    // Gives a file of this replacement (the staging file, or the rename road's copy of the old file) the old
    // file's owner, group, permissions (no set-id bit), ACL and extended attributes, read from the file Begin
    // examined, or a new file's permissions when there is no old file; false when any cannot be given.
    bool CarryAttributes(int to, bool exists, const struct stat& old);
    // Gives a file of this replacement the permissions; where its file system makes no such call, the ones it
    // has are kept when they let the group and others do nothing more (a difference told in the notice).
    // False with errno set otherwise.
    bool GivePermissions(int to, mode_t mode);
    // Prepare on each road: the rename's checks and attributes (it may turn to the road in place); the target
    // opened, the one examined (device, inode), locked, its copy kept and room reserved.
    bool PrepareRename();
    bool PrepareInPlace(bool withCopy, const struct stat& examined);
    // Makes the copy of the old content (an errno value on failure).
    int KeepCopy();
    // Gives a whole copy of old content, made under the hidden name making in the target's folder, its name
    // ".<name>.old-XXXXXX" (path), never over a file that holds it: 0, or the errno value of the failure (the
    // copy then keeps the name making).
    int NameCopy(const NString& making, NString& path);
    bool Rename(bool keepOld);
    // Keeps the old file of the rename road as a copy ".<name>.old-XXXXXX" where no second name can be made
    // (keptPath): the file Begin examined, with its attributes, made whole under ".<name>.part-XXXXXX" first;
    // 0, or the errno value of the step that failed (ESTALE: another file took the name).
    int KeepRenamedCopy();
    bool Overwrite(bool keepOld);
    // Copies the old content back over the target and flushes it: 0, or the errno value of the step that
    // failed.
    int CopyBack();
    // After the old content was copied back over the target: gives back the set-id bits the overwrite
    // dropped (a failure is told in the notice).
    void GiveBackSetIdBits();
    // Closes the copy of the old content, removing it when asked (a failed removal is told by name).
    void DropBackup(bool remove);
    // Closes the descriptors and removes the staging file and what Place(true) kept.
    void DropStaging();
    // The name of a file beside the target (or of the staging file) for the calls made relative to the
    // target's folder: its path without the folder's prefix, or the whole path when it is elsewhere.
    const char* InFolder(const NString& path) const;
    // Removes the file of the path beside the target (or the staging file); a failure is told in the
    // notice, "WHAT could not be removed: REASON" (a missing file counts as removed when missingIsGone).
    void Remove(const NString& path, const NString& what, bool missingIsGone = false);
    // Adds a sentence to the notice.
    void Tell(const NString& sentence);
    // Adds to the notice that the folder could not be flushed (errno value).
    void TellFolderFlush(int failure);

    NString target;
    // The staging file.
    NString newPath;
    // The folder that holds the target ("" for the current one) and the target's own name.
    NString folder;
    NString name;
    // The target's own name in its folder, whole.
    NString entry;
    NString notice;
    // What of the notice names files left beside the target.
    NString leftBehind;
    // The target's folder as Begin resolved it: every later step works relative to it, so that a change of
    // the current folder or of a folder on the path changes nothing.
    int folderDescriptor = -1;
    // The target Begin examined (opened as a path, without following a link); -1 when there was none. Every
    // attribute carried is read from it, never from the name.
    int examinedDescriptor = -1;
    int descriptor = -1;
    // The replacement's own descriptor of the staging file (or device), kept until Place.
    int syncDescriptor = -1;
    Kind kind = Replace;
    Road road = Road::Rename;
    bool active = false;
    bool flushed = false;
    bool prepared = false;
    // The target Begin examined (when it existed).
    dev_t begunDevice = 0;
    ino_t begunInode = 0;
    // The road in place: the target opened and locked, as it stood under the lock; the copy of its old
    // content and its name.
    int placedDescriptor = -1;
    struct stat placedOld {};
    int backup = -1;
    NString backupPath;
    // After Place(true) on the rename road: the old file's second name ".<name>.old-XXXXXX" (empty when there
    // was none).
    bool keeping = false;
    NString keptPath;
    // The staging file is in the target's folder (else in the temporary folder).
    bool stagedBeside = false;
    Status status = Ready;
    int errorNumber = 0;
    NString message;
};

// While one lives on its thread, a Begin of exactly the path it names begins in the folder it holds, as
// BeginIn does, not in whatever folder that path names now: a writer that begins its output again (a later
// Write since Open) reaches the folder its Open resolved, whatever was renamed or linked on the path since.
// Other paths, and other threads, are not affected; scopes nest.
class NFileReplacementFolderScope {
public:
    // A folder below 0 (none was resolved) or a null path makes a scope that changes nothing.
    NFileReplacementFolderScope(int folder, const char* path) noexcept;
    ~NFileReplacementFolderScope();
    NFileReplacementFolderScope(const NFileReplacementFolderScope&) = delete;
    NFileReplacementFolderScope& operator=(const NFileReplacementFolderScope&) = delete;

    // The folder a Begin of the path begins in, -1 when no scope of this thread names that path.
    static int FolderOf(const char* path) noexcept;

private:
    int folder;
    const char* path;
    const NFileReplacementFolderScope* outer;
};

} // namespace zyn
