// NZynImporter: the front end that reads a file in one of the reader formats into a scene, with its option
// bytes, password, the take list of a scene file and the reader it keeps open between the queries and the
// import.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/blockarray.h"
#include "foundation/readablefile.h"
#include "sceneio/iofrontend.h"

namespace zyn {

class NReader;
class NSceneReader;
class NStreamOptions;
class NStreamOptionsZyn;
class NZynObjectStore;
class NZynScene;
class NZynSceneInfo;
class NZynTakeInfo;

class NZynImporter : public NIOBase {
public:
    static constexpr int OptionCount = 11;
    static constexpr const char* WrongPasswordText =
        "File is password protected and the provided password is wrong.";

    explicit NZynImporter(NZynObjectManager* manager);
    ~NZynImporter() override;

    // Reset and store the name; a name whose lower-cased extension contains "zyn" makes the reader at once
    // (the answer is then that of the creation).
    bool Initialize(const char* fileName) override;
    // Deletes the reader, the take list and the scene information, empties the take name, sets the option
    // bytes to 1, zeroes the version, clears the camera resolution and empties the status text; the password
    // and the format index stay.
    void Reset();

    void SetFileFormat(int index) { formatIndex = index; }
    int GetFileFormat() const { return formatIndex; }
    // Indices 0 to 10; others give code 8 (and false).
    // An option or the password given here after GetImportOptions handed out options is the one an import
    // with those options reads with, whatever they carry: what was given last to the importer wins, in every
    // order of the calls. Options a caller made itself carry their own. GetImportOptions copies the file's
    // options into the importer; the password stays the importer's.
    void SetOption(int index, bool on);
    bool GetOption(int index);
    void ResetOptions();
    void SetPassword(const char* text) {
        password = text != nullptr ? text : "";
        passwordGivenAt = ++givenCount;
    }

    // The take list of a scene file, read on the first call; other formats have none.
    int GetTakeCount();
    NZynTakeInfo* GetTakeInfo(int index);
    NString GetCurrentTakeName();
    NZynSceneInfo* GetSceneInfo();

    // Majors 1 to 4 are reported as 5.0.0.
    void GetFileVersion(int& major, int& minor, int& revision) const;
    bool GetCurrentCameraResolution(NString& cameraName, NString& mode, double& width, double& height) const;

    // The options of the file (the caller destroys them); scene options are copied into the importer.
    // Null when no reader can be made or it gives none (unless quiet, the reader's code and text as
    // TakeReaderFailure gives them, 7 when it set none).
    NStreamOptions* GetImportOptions(bool quiet);
    // Reads the file into the scene. A failed read gives the reader's code and text (TakeReaderFailure);
    // code 10 without options for a format other than the scene formats; code 7 naming the file when memory
    // was short (also for the options).
    bool Import(NZynScene* scene, NStreamOptions* options);
    // The reader rewrites the summary of the open scene file; false for other formats or options.
    bool WriteSummary(NStreamOptions* options);
    // Reads a scene nested in an open store: code 10 without options, 4 without a store, the reader's code
    // and text when the read fails.
    bool ImportFromStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* store);
    // The options a scene reader reads from the store: null with code 4 without a store, 7 when none.
    NStreamOptions* GetStoreImportOptions(NZynObjectStore* store);

private:
    // The front end's error after a reader failed: the reader's code 0 to 4 and 7 as the same code, 5 as
    // code 9 with the password text, 6 as code 10 and any other as 7, each with the reader's text (the
    // code's own text when the reader gave none).
    void TakeReaderFailure(const NReader& failed);
    // The reader's text (its code given) for a file it could not open, naming the file given when the
    // reader tried another name.
    std::string OpenFailureText(int code, const char* reason) const;
    // What was short of memory: the words given and the file's name.
    std::string ShortageSubject(const char* what) const;
    // Makes the reader of the format and opens the file with it (OpenReader): false with the front end's
    // code, code 7 naming memory when memory refused the reader, its file name or what it opens with.
    bool CreateReader();
    bool OpenReader();
    void DeleteReader();
    NReader* MakeReader(int index);
    // The scene reader of the store roads, held by made; null with code 7 naming memory when none could be
    // made.
    NSceneReader* MakeStoreReader(std::unique_ptr<NReader>& made);
    // Reads the take list unless it was read.
    void ReadTakeList();
    // The file's options into the importer: every option (for options handed out), or only those not given
    // since the last hand-out (for the importer's own reads).
    void CopyFromOptions(NStreamOptionsZyn& options, bool everyOption);
    // The options and password given to the importer after the options were handed out (at the count
    // given), put into them for one read and taken back after it.
    class GivenSettings;
    // GetImportOptions; an internal read (the take list's, an import's without options) hands nothing out.
    NStreamOptions* ReadImportOptions(bool quiet, bool internal);
    // The count of settings given when the options were handed out; -1 for options never handed out.
    std::int64_t HandedOutAt(const NStreamOptions* options) const;
    void FillOptions(NStreamOptionsZyn& options);
    void DeleteTakeInfos();
    void DestroySceneInfo();

    // Locks the reader's input files for one read (the scope given), making the reader first when there is
    // none and again when its file changed since its last read; false with the front end's error when the
    // reader cannot be made or its file stays locked.
    bool BeginRead(std::optional<NReadLockScope>& scope);

    int formatIndex = 0;
    NReader* reader = nullptr;
    // A wait for a lock of the file ran out since Initialize: the file is not waited for again.
    bool lockWaitedOut = false;
    bool takeListRead = false;
    NString password;
    // Each SetPassword, SetOption and ResetOptions counts one setting given; each records its count.
    std::int64_t givenCount = 0;
    std::int64_t passwordGivenAt = 0;
    std::int64_t optionGivenAt[OptionCount] = {};
    // The options GetImportOptions handed out since Initialize, each with the count of settings given then.
    std::vector<std::pair<const NStreamOptions*, std::int64_t>> handedOut;
    NBlockArray<NZynTakeInfo*> takeInfos{16};
    NString currentTakeName;
    NZynSceneInfo* sceneInfo = nullptr;
    unsigned char options[OptionCount];
    int versionMajor = 0;
    int versionMinor = 0;
    int versionRevision = 0;
    bool hasCameraResolution = false;
    NString cameraName;
    NString cameraMode;
    double cameraWidth = 0.0;
    double cameraHeight = 0.0;
};

}  // namespace zyn
