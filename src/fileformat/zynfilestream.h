// NZynFileStream: the stream through which the scene file object reads and writes, over a disk file, a
// caller's memory buffer or another stream that it wraps. The checksum and encrypted streams derive from it.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "foundation/nstring.h"

namespace zyn {

class NMemoryFile;

class NZynFileStream {
public:
    // Stream modes.
    enum Mode { ModeClosed = 0, ModeReading = 1, ModeWriting = 2 };

    // startPosition is where a wrapper's own data begins; with an inner stream every operation forwards to
    // it, and ownsInner makes the destructor delete it.
    NZynFileStream(int64_t startPosition = 0, NZynFileStream* inner = nullptr, int mode = ModeClosed,
                   bool ownsInner = false);
    NZynFileStream(const NZynFileStream&) = delete;
    NZynFileStream& operator=(const NZynFileStream&) = delete;

    // The virtual operations, in the order in which the wrappers override them.
    virtual ~NZynFileStream();
    // Reads and writes a caller's buffer through an NMemoryFile; false (and closed) for a null buffer.
    virtual bool OpenMemory(void* buffer, int64_t size);
    // Opens a disk file with a C mode text; reading mode when the text holds "r", else writing.
    virtual bool Open(const NString& name, const NString& modeText);
    // Opens a disk file: read, write, read and write (created) or append; reading mode for NFile::ModeRead.
    virtual bool Open(const NString& name, NFile::ModeKind modeKind, bool textMode);
    // Closes the file (or the inner stream). False when buffered data could not be written out, so that a
    // failed write is never taken for a finished file.
    virtual bool Close();
    virtual int Read(void* buffer, int size);
    // At most size - 1 characters, up to and including a line feed, terminated; null at the end.
    virtual char* ReadLine(char* buffer, int size);
    virtual int Write(const void* buffer, int size);
    virtual void Seek(NFile::SeekOrigin origin, int64_t offset);
    void Seek(int origin, int64_t offset) { Seek(static_cast<NFile::SeekOrigin>(origin), offset); }
    virtual int64_t Tell();
    // Moves to an absolute position; NFile::CallDone when the stream is there afterwards, NFile::CallFailed
    // otherwise.
    virtual int SeekTo(int64_t position);
    virtual bool IsOpen();
    // Non-zero after a failed read or write.
    virtual int GetError();
    virtual void ClearError();
    virtual bool IsEof();
    // Formats and writes the text without its terminator; the number of bytes written.
    virtual int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sets the size of the file; NFile::CallDone on success, NFile::CallFailed on failure.
    virtual int Truncate(int64_t size);

    // Writes into the new file of a replacement that has begun ("w+b" and the like, not truncating).
    bool OpenReplacement(NFileReplacement& replacement, const NString& modeText);

    int GetMode() const { return mode; }
    // The bytes of a memory buffer that this stream reads directly (not through a wrapper), and their number;
    // null for disk files and wrapped streams.
    const unsigned char* GetMemoryImage(int64_t& size) const;
    // The descriptor of a disk file that this stream reads directly (not through a wrapper), so that a reader
    // can read a large piece of it in one call (pread, the stream's position untouched); -1 otherwise, and
    // for a small file read whole when it opened (its reads cost no system call).
    int GetReadDescriptor() const;
    // The descriptor of the disk file that this stream reads directly, to tell which file it is (fstat); -1
    // for a memory buffer, a wrapped stream or a closed one.
    int GetFileDescriptor() const;

protected:
    int64_t startPosition;
    NZynFileStream* inner;
    int mode;
    bool ownsInner;

private:
    // A closed disk file object to open: a memory file is dropped, a missing object made.
    bool PrepareDiskFile();

    NFile* file;
    // The file when it is a memory buffer.
    NMemoryFile* memory;
};

}  // namespace zyn
