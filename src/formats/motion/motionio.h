// NMotionTextWriter and NMotionTextReader: what the writers and readers of the text motion-capture files
// share: the file object's opening and closing with their error codes, the options check, the skeleton root
// and node-name checks of a write, and the reference node, duplicate-name check and take of a read.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "formats/motion/motionframes.h"
#include "foundation/nstring.h"
#include "sceneio/iobase.h"

namespace zyn {

class NMotionFile;
class NStreamOptionsMotion;

// What a format's text can hold of a node name (see NWriter::CheckWritableName).
struct NMotionNameRules {
    const char* forbidden = nullptr;
    size_t maxBytes = 0;
    const char* forbiddenFirst = nullptr;
    bool numberStart = false;
};

// An Open that memory refused the file object or a step of its opening: code 5 naming memory and the file,
// the refusal noted (NoteMemoryRefusal).
void SetOpenMemoryShortFailure(NWriter& writer, const char* fileName) noexcept;
// A reader's open that memory refused the same: code 7 naming memory and the file, as the status text too,
// the refusal noted.
void SetOpenMemoryShortFailure(NReader& reader, const char* fileName) noexcept;
// A motion writer's open step run: a text or a name of the opening that memory refused discards the file
// begun and is answered as a shortage.
template <class Step> bool OpenOrAnswerShortage(NWriter& writer, const char* fileName, Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        writer.Discard();
        SetOpenMemoryShortFailure(writer, fileName);
        return false;
    }
}

class NMotionTextWriter : public NWriter {
public:
    explicit NMotionTextWriter(NZynObjectManager* manager) : NWriter(manager) {}
    ~NMotionTextWriter() override;

    // Makes the format's file and opens the path for writing; error 1 with "Cannot open file "<path>" for
    // writing." on failure, error 5 naming memory when memory refused the file or a step of its opening.
    bool Open(const char* fileName) override;
    // Error 1 when no file is open; error 3 when the text could not be written or the file not closed. After
    // a Write that failed, or none, the file is dropped and false answered (NWriter's TakeWrittenOutput).
    // The destructor closes an open file the same way.
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override { return file != nullptr; }
    // Frames whose local matrices are evaluated together by the writes that follow (1: frame by frame); the
    // text written does not depend on it.
    void SetEvaluationBlockFrames(int frames) { locals.SetBlockFrames(frames); }

protected:
    virtual NMotionFile* MakeFile() = 0;
    // Open's work once an open file is closed: may throw std::bad_alloc, which Open answers.
    bool OpenFile(const char* fileName);
    // The checks before a write: an open file (error 1), a skeleton root (error 2 with rootMessage), motion
    // options (error 4), unless namesMessage is null names without white space (error 5, after the
    // options' "Error" message), and every name of the skeleton against the format's rules (the shared name
    // check). The root, or null.
    NZynNode* BeginWrite(NZynScene* scene, NStreamOptions* options, const char* namesMessage,
                         NStreamOptionsMotion*& motionOptions, const NMotionNameRules& rules,
                         const char* rootMessage = "Can not find root node.");
    // The shared value check of each of count values of a node, channel by channel; false at the first that
    // the text cannot hold.
    bool CheckValues(NZynNode* node, const double* values, int count, const char* const* channels);
    // Error 3 when a write to the file failed; the result for WriteScene to return.
    bool EndWrite();

    NMotionFile* file = nullptr;
    // The local matrices of the nodes a write evaluates, a block of frames at a time.
    NMotionLocalFrames locals;
};

class NMotionTextReader : public NReader {
public:
    explicit NMotionTextReader(NZynObjectManager* manager) : NReader(manager) {}
    ~NMotionTextReader() override;

protected:
    // Makes the format's file and opens the path for reading; error 3 on failure, error 7 when memory for
    // the file is refused.
    bool FileOpen(const char* fileName) override;

public:
    // Reads the bytes (kept by the caller while the file is open) as a file of the given name.
    bool OpenMemory(const void* data, std::size_t size, const char* fileName);
    // Error 3 when no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return file != nullptr; }
    // New motion options filled by the header scan; null with error 3 without a file, error 0 when the scan
    // fails (with the scan's reason, or the file's emptiness, as the text when there is one).
    NStreamOptions* GetReadOptions(bool readAllowed) override;

protected:
    virtual NMotionFile* MakeFile() = 0;
    // Whether MakeFile's file, with its line buffer, was made; else error 7 naming the file, the file gone.
    bool MadeFile(const char* fileName);
    // The file object's open refused: the file object goes, and the C library's refusal (the stream, a
    // path) is told by errno as the open left it: a shortage, else code 3.
    bool FailOpen(const char* fileName);
    virtual bool ScanOptions(NStreamOptionsMotion& options) = 0;
    // The checks before a read: an open file (error 3), motion options (error 6) and a file that is not
    // empty (error 0 with "The <tag> file is empty."). The options, or null.
    NStreamOptionsMotion* BeginRead(NStreamOptions* options, const char* caption);
    // A node "<prefix>:reference".
    NZynNode* CreateReferenceNode(const char* prefix);
    // The duplicate-name report under the reference; error 0 after the options' "Error" message when names
    // repeat.
    bool CheckDuplicates(NZynNode* reference, NStreamOptionsMotion& options);
    bool Fail(int code);
    // Fails with the code (error 0 unless given) and the text, which also becomes the status text.
    bool Refuse(const std::string& text, int code = ErrorFileCorrupted);
    // Error 0 with the file's failure text (NMotionFile::GetReadFailure) as the error and status text when it
    // has one, or when the read stopped at the end of the file, the text that says where the file ends
    // (NMotionFile::NoteCut).
    bool FailRead();
    // Error 7 with "There is not enough memory for <what>." as the error and status text.
    bool FailForMemory(const std::string& what);

    NMotionFile* file = nullptr;
    NString path;
};

} // namespace zyn
