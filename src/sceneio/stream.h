// NStream: the object-model class of streams, a file name and a 64-bit value with seven operations that a
// stream class registered with the object factory gives meaning to; and the stream functions, which make such
// a stream for a file by its extension and move a value through it, with the system folder in which streams
// are also looked for.
#pragma once

#include <cstdint>

#include "foundation/nstring.h"
#include "objectmodel/object.h"
#include "objectmodel/plugreference.h"

namespace zyn {

class NStream : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    NStream() = default;

    virtual void SetFileName(const char* text);
    virtual const char* GetFileName();
    // The file name names a file that opens for reading.
    virtual bool FileExists();
    virtual bool CanOpen();
    // The seven operations of derived streams; here 0, 0, nothing, false, false, false, false. The stream
    // functions use WriteObject and ReadObject as the transfer and EndTransfer as its end.
    virtual int64_t GetFormatId();
    virtual int64_t GetFormatVersion();
    virtual void ResetTransfer();
    virtual bool WriteObject(const NPlugReference& object);
    virtual bool ReadObject(const NPlugReference& object);
    virtual bool EndTransfer();
    virtual bool IsTransferring();

    void SetValue(int64_t newValue) { value = newValue; }
    int64_t GetValue() const { return value; }

private:
    int64_t value = 0;
    NString fileName;
};

// A stream made by the factory for the file's lower-cased extension under the factory path (none: ""),
// holding the file name, when the file exists (or, when asked, the name behind the system folder does); the
// empty handle otherwise (the stream destroyed). A factory result that is no stream is destroyed.
NPlugReference OpenStreamForFile(const char* fileName, const char* factoryPath, bool alsoSystemFolder);
// The same without the existence tests.
NPlugReference CreateStreamForFile(const char* fileName, const char* factoryPath);
// Opens a stream, gives it the value and reads through it; the stream's value after a successful read, else
// 0. The stream is destroyed.
int64_t ReadThroughStream(const char* fileName, int64_t value, const char* factoryPath,
                          bool alsoSystemFolder);
// Creates a stream, gives it the value and writes through it; whether the write succeeded. The stream is
// destroyed.
bool WriteThroughStream(const char* fileName, int64_t value, const char* factoryPath);
// The folder set (true; null forgets it); while none is set, the application folder + "/system", which is
// then kept.
bool SetStreamSystemFolder(const char* folder);
NString GetStreamSystemFolder();

}  // namespace zyn
