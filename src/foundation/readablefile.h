// What a reader may open: the test that a path names a regular file, examined before anything opens it so
// that a FIFO, a device or a folder is refused before an open could block on it, and the opens that take
// only such a file and hold a lock on it while it is open, so that no reader of this SDK sees a file while
// a writer of this SDK overwrites it in place.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/nstring.h"

namespace zyn {

// True when the path (trailing separators ignored) is itself a symbolic link.
bool IsSymbolicLinkPath(const char* path);

// Whether a reader may open the path: a regular file, examined without opening it. Locked: a regular file
// whose lock another process held for longer than the bounded wait (only the opens below answer it).
enum class NReadablePath : int { Regular = 0, Missing, NotRegular, Locked };
NReadablePath CheckReadablePath(const char* path);
// The reader's refusal of a path that is there but is not a regular file.
NString NotRegularFileText(const char* path);
// The reader's refusal of a file whose lock another process kept ("Unable to read file NAME: it is locked by
// another process").
NString LockedFileText(const char* path);
// Opens a regular file read-only without blocking on a FIFO or device (refused, as a folder is); -1
// otherwise, with found (when given) telling a missing path from one that is no regular file or is locked.
// The descriptor is blocking again when returned and holds a shared lock (flock) on the file until it is
// closed (or, under an NReadLockScope, until the read ends): an open waits at most GetFileLockTimeout
// milliseconds while a writer overwrites the file in place under its exclusive lock, and is refused (Locked)
// when the lock stays taken. wait false: the lock is tried once, never waited for (a reader that holds one
// file waits for no other). A file system without such locks is read without one.
int OpenRegularFileForReading(const char* path, NReadablePath* found = nullptr, bool wait = true);
// Closes the descriptor of an open whose stream the C library refused (fdopen, fopencookie), keeping errno:
// a refusal for memory (ENOMEM) is noted (NoteMemoryRefusal), so that the reader that opened it answers a
// shortage, not a file that does not open.
void CloseRefusedDescriptor(int descriptor);
// As OpenRegularFileForReading, as a C stream of the read mode given ("r", "rb"; "r+" opens for reading
// and writing under an exclusive lock, taken within the same bounded wait: a summary rewritten in place, as
// every other write in place); null otherwise.
FILE* OpenRegularStreamForReading(const char* path, const char* mode, NReadablePath* found = nullptr);

// The locks of the files one reader opened: its input files, kept open for the reader's life, are locked
// again by each read and let go at its end (NReadLockScope), so that a program may write over a file it has
// just read, and another program's write in place waits for one read at most, not for the reader's life.
// Each file is held through a second descriptor of its own, so that a lock is never taken or let go through
// a number the reader's own file may have given to another file since.
class NReadLocks {
public:
    NReadLocks() = default;
    NReadLocks(const NReadLocks&) = delete;
    NReadLocks& operator=(const NReadLocks&) = delete;
    // Lets go of every lock.
    ~NReadLocks();
    // Lets go of every lock and forgets every file; a later wait is a first wait again.
    void Reset();
    // Whether a wait for a lock ran out since Reset: later locks of this reader are tried once, never waited
    // for again, so that a file kept locked costs one wait an import, not one a step.
    bool WaitedOut() const { return waitedOut; }
    void SetWaitedOut(bool value) { waitedOut = value; }

private:
    friend class NReadLockScope;
    struct Held {
        int descriptor;
        // The file as it stood when its lock was let go, to tell a content changed since.
        struct timespec modified;
        struct timespec changed;
        long long size;
    };
    // Shared locks on the input files again; 0, ETIMEDOUT when one stayed taken, ESTALE when a file's
    // content changed since its lock was let go (the reader's view of it is old).
    int LockInputs();
    void UnlockInputs();
    void DropExtras();

    std::vector<Held> inputs;
    std::vector<int> extras;
    bool inputsLocked = false;
    bool waitedOut = false;
};

// While it lives, the files this thread opens for reading belong to the locks given: as the reader's input
// files (Kind::Input, kept), or as files of this read alone (their locks and second descriptors go at its
// end). A Read scope locks the input files for its length, a Rewrite scope lets them go for its length (the
// reader's own lock would keep its exclusive open of the same file waiting); each leaves them as it found
// them. An Input scope changes nothing of the lock state: the files it adds stay locked until an enclosing
// scope ends (or, without one, until they are closed).
class NReadLockScope {
public:
    enum class Kind { Input, Read, Rewrite };
    NReadLockScope(NReadLocks& locks, Kind kind);
    ~NReadLockScope();
    NReadLockScope(const NReadLockScope&) = delete;
    NReadLockScope& operator=(const NReadLockScope&) = delete;
    // What the lock of the input files at the start answered (Read): 0, ETIMEDOUT or ESTALE.
    int GetFailure() const { return failure; }

    // Takes the lock of a file just opened for reading (exclusive: opened for a rewrite), waiting at most
    // GetFileLockTimeout milliseconds unless wait is false or the current scope's locks waited out already,
    // and adds the file to the current scope of this thread, if any: 0, or the errno value of
    // LockDescriptorWithin.
    static int LockOpened(int descriptor, bool exclusive, bool wait);

private:
    NReadLocks& locks;
    Kind kind;
    NReadLockScope* outer;
    bool wereLocked;
    std::size_t extrasBefore;
    int failure = 0;
};
// Whether an open above refused a file of this thread for its lock since ClearLockRefusal: lets a reader
// that opens through layers of its own name the lock as the reason of a failed open.
void ClearLockRefusal();
bool WasLockRefused();

} // namespace zyn
