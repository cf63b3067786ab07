// NFileLock: keeps the writers of one file apart, across threads and processes, from the read of its
// current contents to the replacement by the new ones; and the rule that decides whether a writer may
// replace a file at all.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

// An advisory lock (flock) on a lock file beside the guarded file, named after it with ".lock". The lock
// file exists only while the lock is held: the holder deletes it before it lets go, and a writer that gets
// the lock of a file that is no longer the one under the name tries again. Every object opens the lock file
// itself, so two objects exclude each other within one process too.
class NFileLock {
public:
    explicit NFileLock(const NString& guardedPath);
    // A lock file of the name given in a folder already resolved (a folder descriptor, which must outlive
    // the lock), made readable and writable by its owner only: no user who may only read the folder can
    // open it, so none can hold it. A lock file of another user that this one cannot open is waited for
    // until it goes, within the same wait.
    NFileLock(int folder, const NString& lockName);
    NFileLock(const NFileLock&) = delete;
    NFileLock& operator=(const NFileLock&) = delete;
    // Lets go when held.
    ~NFileLock();

    // Takes the lock, waiting at most GetFileLockTimeout milliseconds while another writer holds it; creates
    // the folder when it is missing. Answers 0, ETIMEDOUT when the lock stayed busy, ENOMEM when memory
    // refused the lock file's name, or the errno value that kept the lock file from being opened.
    int Acquire();
    // Acquire, then CheckFileReplaceable of the guarded file: 0 when this writer may replace it, else the
    // errno value of the first step that refused.
    int AcquireForReplacing(const NString& path);
    void Release();
    bool IsHeld() const { return descriptor >= 0; }
    const NString& GetLockPath() const { return lockPath; }

private:
    NString lockPath;
    int descriptor;
    // The folder the lock path is relative to (AT_FDCWD for a path), and whether the lock file is the
    // owner's alone.
    int folder;
    bool ownerOnly = false;
};

// How long a writer waits for a busy lock, in milliseconds (process-wide; 10 seconds unless set).
int GetFileLockTimeout();
void SetFileLockTimeout(int milliseconds);

// Takes flock on an open descriptor, shared or exclusive, waiting at most the milliseconds given (by default
// GetFileLockTimeout; 0 tries once) while another process holds a lock that excludes it: 0 when held,
// ETIMEDOUT when it stayed busy, else the errno value of the failed flock. The lock lasts until the caller
// unlocks or closes every copy of the descriptor.
int LockDescriptorWithin(int descriptor, bool exclusive, int milliseconds = -1);

// Whether a writer may replace the file with a new one: 0 when it does not exist or is a regular file that
// may be written; ELOOP for a symbolic link (neither the link nor its target is replaced), EACCES for a file
// without any write permission bit or one that this process may not write (the mode bits count even for a
// process that permissions do not stop), EISDIR for a folder, EINVAL for any other kind of file, or the
// errno value of the failed look.
int CheckFileReplaceable(const NString& path);

}  // namespace zyn
