// NFile: the SDK's file stream over a buffered C stream with UTF-8 file names and 64-bit positions, and the
// free functions that remove and rename files by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "foundation/nstring.h"

namespace zyn {

class NFileReplacement;

class NFile {
public:
    // Mode kinds of the by-kind Open: "r", "w", "w+", "a", followed by "t" (text) or "b" (binary).
    enum ModeKind { ModeRead = 0, ModeWrite = 1, ModeReadWrite = 2, ModeAppend = 3 };
    // Where a Seek offset counts from. The type holds any int, so that a number given by older callers
    // stays what it was (each stream says what it does with numbers outside these three).
    enum SeekOrigin : int { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };
    // The result of the stream calls that only tell whether they worked (Truncate here, the scene file
    // stream's SeekTo and Truncate, RemoveFile and RenameFile): 0 on success, -1 on failure.
    enum CallResult : int { CallDone = 0, CallFailed = -1 };

    NFile();
    NFile(const NFile&) = delete;
    NFile& operator=(const NFile&) = delete;

    // The virtual operations, in the order in which derived streams override them.
    virtual ~NFile();
    // Opens the file with a C mode text; the name is recorded whether or not the open succeeds. A stream
    // that is still open is closed first. A folder is refused, as on platforms where opening one fails.
    virtual bool Open(const NString& fileName, const NString& mode);
    // Opens with the mode built from kind (0 to 3; any other kind fails) and the text flag.
    virtual bool Open(const NString& fileName, int modeKind, bool textMode);
    // Closes the stream; CloseChecked tells whether that succeeded.
    virtual void Close();
    // Reads up to count bytes; returns the number read (0 when closed or count is not positive).
    virtual int Read(void* buffer, int count);
    // Reads one line as fgets does; null when closed.
    virtual char* ReadLine(char* buffer, int size);
    // The typed reads store the value in *value and return it; with swap the bytes are reversed (a
    // big-endian value on this machine). Too few remaining bytes give 0 in both; closed: 0, *value untouched.
    virtual int32_t ReadInt32(int32_t* value, bool swap);
    virtual uint32_t ReadUInt32(uint32_t* value, bool swap);
    virtual int16_t ReadInt16(int16_t* value, bool swap);
    virtual uint16_t ReadUInt16(uint16_t* value, bool swap);
    virtual char ReadChar(char* value);
    virtual unsigned char ReadUChar(unsigned char* value);
    // Writes count bytes; returns the number written (0 when closed or count is not positive).
    virtual int Write(const void* buffer, int count);
    // SeekCurrent and SeekEnd count from the position and the end; SeekStart and any other value from the
    // start.
    virtual void Seek(SeekOrigin origin, int64_t offset);
    void Seek(int origin, int64_t offset) { Seek(static_cast<SeekOrigin>(origin), offset); }
    // The current position; 0 when closed or when the position cannot be told.
    virtual int64_t Tell();
    virtual void SetPosition(int64_t offset);
    virtual bool IsOpen() const;
    // The name given to the last Open.
    virtual const NString& GetFileName() const;
    // Non-zero when the stream's error indicator is set; 0 when closed.
    virtual int IsError();
    virtual void ClearError();
    virtual bool IsEof();
    // Formats as printf does (any length) and writes the text; nothing when closed.
    virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sets the file's size; CallDone, or CallFailed on failure and when closed.
    virtual int Truncate(int64_t size);

    // Closes as Close does and reports the outcome: false when fclose failed (for instance because the
    // buffered bytes could not be written out) or when the stream's error indicator was set (a read or write
    // had failed and the error was not cleared). True when nothing was open.
    bool CloseChecked();

    // Opens the new file of a replacement that has begun (the stream takes its descriptor) with a C mode text
    // that does not truncate; the name recorded is the replacement's target. The caller commits the
    // replacement after a checked close.
    bool OpenReplacement(NFileReplacement& replacement, const NString& mode);

    // The underlying C stream (null when closed), for the line reader that works on C streams.
    FILE* GetStream() const { return stream; }
    // The descriptor of the file opened (also when its bytes are read from memory); -1 when closed.
    int GetDescriptor() const;
    // Whether Open reads a regular file of under 64 KiB opened only to read whole and serves its reads from
    // memory (off unless set): its reads, lines and seeks then cost no system call, and what is written to
    // the file after the open is not seen through it. The descriptor stays open: the file's identity and
    // its lock.
    void SetReadSmallFilesWhole(bool on) { readSmallFilesWhole = on; }
    // Whether the file open was read whole and its reads are served from memory.
    bool IsReadFromMemory() const { return whole != nullptr; }

private:
    // After a call that writes out what the stream buffers (a seek, a flush, a formatted write) failed: the
    // replacement is told the system's reason (errno) when the stream holds a write error and it knows none.
    void NoteBufferedWriteFailure(int failure);

    // The bytes of a file read whole when it opened, behind the C stream; null otherwise.
    struct WholeFile;
    // Opens a regular file only to read; a small one is read whole and served from memory.
    FILE* OpenForReading(const char* name, const char* mode);

    FILE* stream;
    std::unique_ptr<WholeFile> whole;
    // The descriptor under a stream over memory (whole); -1 otherwise.
    int descriptor = -1;
    bool readSmallFilesWhole = false;
    bool openFlag;
    // Set by Close when the stream did not close cleanly.
    bool closeFailed;
    // The replacement whose new file the stream writes (OpenReplacement), told of a failed write.
    NFileReplacement* replacement = nullptr;
    NString fileName;
};

// Deletes a file (never a folder); NFile::CallDone on success, NFile::CallFailed on failure.
int RemoveFile(const NString& fileName);
// Renames a file or folder; NFile::CallFailed when the new name already exists, NFile::CallDone on success.
int RenameFile(const NString& oldName, const NString& newName);

}  // namespace zyn
