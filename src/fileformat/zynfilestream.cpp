// NZynFileStream: forwarding to the inner stream or to the stream's own NFile or NMemoryFile.
#include "fileformat/zynfilestream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fileformat/memoryfile.h"
#include "fileformat/streamtext.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

// Carries reads, writes and moves either to a wrapped stream or to one file object that this
// stream owns. When inner is set, the open calls go to it too, so file and memory stay null here
// and the wrapper's mode is not changed by opening. Otherwise an open call first makes the right
// kind of file object, and mode leaves ModeClosed only once the open has succeeded. memory is a
// second pointer to the object in file, set only while that object is a memory file. Before any
// open, the calls answer with neutral values such as 0, null or a failure code.
NZynFileStream::NZynFileStream(int64_t start, NZynFileStream* innerStream, int initialMode, bool owns)
    : startPosition(start), inner(innerStream), mode(initialMode), ownsInner(owns), file(nullptr),
      memory(nullptr) {}

NZynFileStream::~NZynFileStream() {
    if (ownsInner) {
        delete inner;
    }
    // This frees a memory file too, since memory only points at the same object; deleting both
    // would free it twice.
    delete file;
}

bool NZynFileStream::OpenMemory(void* buffer, int64_t size) {
    if (inner != nullptr) {
        return inner->OpenMemory(buffer, size);
    }
    // The old object goes first, whichever kind it is; memory is overwritten just below, so it
    // never keeps the freed address.
    delete file;
    file = nullptr;
    mode = ModeClosed;
    memory = new (std::nothrow) NMemoryFile();
    if (memory == nullptr) {
        return false;
    }
    file = memory;
    if (!memory->OpenBuffer(buffer, size)) {
        return false;
    }
    mode = ModeReading;
    return true;
}

bool NZynFileStream::PrepareDiskFile() {
    // Set before anything can fail, so an open that fails later leaves the stream marked closed.
    mode = ModeClosed;
    // A memory file can't serve as a disk file, so it is dropped and both pointers are cleared
    // together. A plain NFile from an earlier open is kept and used again.
    if (memory != nullptr) {
        delete file;
        file = nullptr;
        memory = nullptr;
    }
    if (file == nullptr) {
        file = new (std::nothrow) NFile();
    }
    if (file == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    // A reader moves about a scene file: a small one is read once and then from memory.
    file->SetReadSmallFilesWhole(true);
    return true;
}

bool NZynFileStream::Open(const NString& name, const NString& modeText) {
    if (inner != nullptr) {
        return inner->Open(name, modeText);
    }
    if (!PrepareDiskFile()) {
        return false;
    }
    if (!file->Open(name, modeText)) {
        return false;
    }
    // An 'r' anywhere decides: "rb" and "r+b" give ModeReading, "w+b" gives ModeWriting.
    // GetFileDescriptor depends on this choice.
    mode = std::strchr(modeText.Buffer(), 'r') != nullptr ? ModeReading : ModeWriting;
    return true;
}

bool NZynFileStream::Open(const NString& name, NFile::ModeKind modeKind, bool textMode) {
    if (inner != nullptr) {
        return inner->Open(name, modeKind, textMode);
    }
    if (!PrepareDiskFile()) {
        return false;
    }
    if (!file->Open(name, modeKind, textMode)) {
        return false;
    }
    // Only ModeRead counts as reading; a file opened for both reading and writing is in
    // ModeWriting and so gives out no descriptor.
    mode = modeKind == NFile::ModeRead ? ModeReading : ModeWriting;
    return true;
}

bool NZynFileStream::OpenReplacement(NFileReplacement& replacement, const NString& modeText) {
    if (inner != nullptr) {
        return inner->OpenReplacement(replacement, modeText);
    }
    if (!PrepareDiskFile()) {
        return false;
    }
    if (!file->OpenReplacement(replacement, modeText)) {
        return false;
    }
    mode = ModeWriting;
    return true;
}

const unsigned char* NZynFileStream::GetMemoryImage(int64_t& size) const {
    // Cleared first, so a null result comes with size 0.
    size = 0;
    if (inner != nullptr || memory == nullptr || memory->GetData() == nullptr) {
        return nullptr;
    }
    size = memory->GetSize();
    return memory->GetData();
}

int NZynFileStream::GetReadDescriptor() const {
    // A file held in memory is refused here but not in GetFileDescriptor, which can still tell
    // which file it is.
    return file != nullptr && file->IsReadFromMemory() ? -1 : GetFileDescriptor();
}

int NZynFileStream::GetFileDescriptor() const {
    if (inner != nullptr || memory != nullptr || file == nullptr || mode != ModeReading) {
        return -1;
    }
    return file->GetDescriptor();
}

bool NZynFileStream::Close() {
    bool closed = true;
    if (inner != nullptr) {
        closed = inner->Close();
    } else if (file != nullptr && file->IsOpen()) {
        // A full disk often shows only when the C stream's buffer is written out at close.
        closed = file->CloseChecked();
    }
    // The mode becomes closed even when closing failed; the result alone reports lost data.
    // Closing a stream with nothing open succeeds.
    mode = ModeClosed;
    return closed;
}

int NZynFileStream::Read(void* buffer, int size) {
    if (inner != nullptr) {
        return inner->Read(buffer, size);
    }
    return file != nullptr ? file->Read(buffer, size) : 0;
}

char* NZynFileStream::ReadLine(char* buffer, int size) {
    if (inner != nullptr) {
        return inner->ReadLine(buffer, size);
    }
    return file != nullptr ? file->ReadLine(buffer, size) : nullptr;
}

int NZynFileStream::Write(const void* buffer, int size) {
    if (inner != nullptr) {
        return inner->Write(buffer, size);
    }
    return file != nullptr ? file->Write(buffer, size) : 0;
}

void NZynFileStream::Seek(NFile::SeekOrigin origin, int64_t offset) {
    if (inner != nullptr) {
        inner->Seek(origin, offset);
    } else if (file != nullptr) {
        file->Seek(origin, offset);
    }
}

int64_t NZynFileStream::Tell() {
    if (inner != nullptr) {
        return inner->Tell();
    }
    return file != nullptr ? file->Tell() : 0;
}

int NZynFileStream::SeekTo(int64_t position) {
    if (inner != nullptr) {
        return inner->SeekTo(position);
    }
    if (file == nullptr || !file->IsOpen()) {
        return NFile::CallFailed;
    }
    file->SetPosition(position);
    // Success is judged by where the file stands afterwards, not by the move itself.
    return file->Tell() == position ? NFile::CallDone : NFile::CallFailed;
}

bool NZynFileStream::IsOpen() {
    if (inner != nullptr) {
        return inner->IsOpen();
    }
    return file != nullptr && file->IsOpen();
}

int NZynFileStream::GetError() {
    if (inner != nullptr) {
        return inner->GetError();
    }
    return file != nullptr ? file->IsError() : 0;
}

void NZynFileStream::ClearError() {
    if (inner != nullptr) {
        inner->ClearError();
    } else if (file != nullptr) {
        file->ClearError();
    }
}

bool NZynFileStream::IsEof() {
    if (inner != nullptr) {
        return inner->IsEof();
    }
    // With no file the stream is at its end, so a loop that reads until the end stops.
    return file == nullptr || file->IsEof();
}

int NZynFileStream::Printf(const char* format, ...) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    bool formatted = FormatStreamText(text, format, arguments);
    va_end(arguments);
    if (!formatted) {
        return 0;
    }
    // Write takes an int, so long text goes in pieces: 3000000000 bytes become 2147483647 and then
    // 852516353. Write is virtual, so a derived stream's own version receives them.
    size_t done = 0;
    while (done < text.size()) {
        int piece = static_cast<int>(std::min<size_t>(text.size() - done, INT32_MAX));
        int written = Write(text.data() + done, piece);
        // A negative result counts as nothing written, and any short piece ends the loop.
        done += static_cast<size_t>(std::max(written, 0));
        if (written != piece) {
            break;
        }
    }
    // The total is capped at INT32_MAX, which the 3000000000 bytes above would return.
    return static_cast<int>(std::min<size_t>(done, INT32_MAX));
}

int NZynFileStream::Truncate(int64_t size) {
    if (inner != nullptr) {
        return inner->Truncate(size);
    }
    return file != nullptr ? file->Truncate(size) : NFile::CallFailed;
}

}  // namespace zyn
