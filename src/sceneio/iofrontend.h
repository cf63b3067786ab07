// NIOBase: what the exporter and the importer share: their error table, the file name, the status text of
// the last writer or reader, and the forwarding of progress messages to the stream options in use.
#pragma once

#include "foundation/error.h"
#include "foundation/nstring.h"

namespace zyn {

class NStreamOptions;
class NZynObjectManager;
class NZynObjectStore;

class NIOBase {
public:
    enum ErrorCode : int {
        ErrorFileCorrupted = 0,
        ErrorVersionNotYetSupported,
        ErrorVersionNoLongerSupported,
        ErrorFileNotOpened,
        ErrorFileNotCreated,
        ErrorOutOfDiskSpace,
        ErrorUninitializedFileName,
        ErrorUnidentified,
        ErrorIndexOutOfRange,
        ErrorPassword,
        ErrorStreamOptionsNotSet,
        // A writer refused a name or a value that its format cannot hold (NWriter's codes of the same names).
        ErrorNameNotWritable,
        ErrorValueNotWritable,
        ErrorCodeCount
    };
    static const char* const ErrorTexts[ErrorCodeCount];
    // The version that this system writes.
    static constexpr int CurrentVersion = 6000;

    explicit NIOBase(NZynObjectManager* manager);
    NIOBase(const NIOBase&) = delete;
    NIOBase& operator=(const NIOBase&) = delete;
    virtual ~NIOBase();

    // Stores the file name; true.
    virtual bool Initialize(const char* fileName);
    virtual NString GetFileName();
    // Without a status receiver nothing happens. Otherwise the receiver's status callback gets (kind,
    // message, percent): the message is the text, followed by " - " and the detail when a detail is given
    // and not empty.
    virtual void ReportStatus(int kind, const char* text, const char* detail, float percent);

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }
    void GetStatusText(NString& out) const { out = statusText; }
    NZynObjectManager* GetObjectManager() const { return manager; }
    // 6, 0, 0.
    static void GetCurrentVersion(int& major, int& minor, int& revision);
    // Destroys options made by a front end; null is ignored.
    static void DestroyStreamOptions(NStreamOptions* options);

protected:
    void SetStatusReceiver(NStreamOptions* options) { statusReceiver = options; }
    void SetStatusText(const NString& text) { statusText = text; }
    void EmptyStatusText() { statusText.Empty(); }
    // After a writer or reader has run: its status text becomes the front end's and progress stops being
    // forwarded.
    template <class Worker> void TakeStatusFrom(const Worker& worker) {
        worker.GetStatusText(statusText);
        statusReceiver = nullptr;
    }
    // The arguments of a nested store operation: code 10 without options, 4 without a store.
    bool StoreArgumentsSet(const NStreamOptions* options, const NZynObjectStore* store);
    void SetFileNameText(const char* name) { fileName = name != nullptr ? name : ""; }
    const NString& FileNameText() const { return fileName; }

private:
    NError error;
    NString fileName;
    NZynObjectManager* manager;
    // Not owned; set only while a scene format is written or read.
    NStreamOptions* statusReceiver = nullptr;
    NString statusText;
};

}  // namespace zyn
