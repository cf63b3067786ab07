// NZynExporter: the front end that writes a scene to a file in one of the writer formats, with its option
// bytes, password and the writer it makes for the export.
#pragma once

#include "sceneio/iofrontend.h"

namespace zyn {

class NStreamOptions;
class NStreamOptionsZyn;
class NWriter;
class NZynObjectStore;
class NZynScene;

class NZynExporter : public NIOBase {
public:
    static constexpr int OptionCount = 11;
    // The option byte that sets the embed-media flag of the scene options.
    static constexpr int EmbedMediaOption = 3;

    explicit NZynExporter(NZynObjectManager* manager);
    ~NZynExporter() override;

    // Reset, then the name is stored; true.
    bool Initialize(const char* fileName) override;
    // Deletes the writer, sets the option bytes to their defaults and empties the status text; the password
    // and the format index stay.
    void Reset();

    void SetFileFormat(int index) { formatIndex = index; }
    int GetFileFormat() const { return formatIndex; }
    // Index 0 when true, 1 when false.
    void SetFileFormatBinary(bool binary) { formatIndex = binary ? 0 : 1; }
    bool IsFileFormatBinary() const { return formatIndex == 0 || formatIndex == 3; }

    // Indices 0 to 10; others give code 8 (and false).
    void SetOption(int index, bool on);
    bool GetOption(int index);
    // All on but option 3.
    void ResetOptions();
    void SetPassword(const char* text) { password = text != nullptr ? text : ""; }

    // The options that the format's writer creates (the writer is made when there is none); null with code 4
    // when no writer can be made, 7 when the writer gives none. The caller destroys them.
    NStreamOptions* GetStreamOptions();
    // Fills scene options from the password and the option bytes.
    void FillStreamOptions(NStreamOptionsZyn& options);
    // Writes the scene. Without options, a scene format gets options filled as above; any other format
    // fails with code 10. Code 4 when the file cannot be created (with the writer's reason as text); a failed
    // write or close gives the writer's own reason (see TakeWriterFailure): code 5 for a short write, 11 or
    // 12 for a name or value the format cannot hold, and so on. A failed export leaves the file that was
    // there as it was.
    bool Export(NZynScene* scene, NStreamOptions* options);
    // Writes the scene nested in an open store through a version-5 scene writer: code 10 without options,
    // 4 without a store, the writer's reason when the write fails (7 when no such writer can be made).
    bool ExportToStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* store);
    // Options of a version-5 scene writer for the store: null with code 4 without a store, 7 when none.
    NStreamOptions* GetVersion5StreamOptions(NZynObjectStore* store);

private:
    // The writer of the format index, with its mode for a scene format; null when the index has none.
    NWriter* MakeWriter(int index);
    // Makes the writer unless made: false with code 4 when the index has none, with code 7 naming memory
    // when memory refused it.
    bool CreateWriter();
    void DeleteWriter();
    bool OpenFile();
    // The front end's code and text for a writer that failed: the writer's own code in the front end's table
    // (its short write, code 3, stays "Out of disk space", code 5, as does a failure without a code) with the
    // writer's text; the status text, when the writer left none, receives that text.
    void TakeWriterFailure(NWriter& failed);

    int formatIndex = 0;
    NWriter* writer = nullptr;
    NString password;
    unsigned char options[OptionCount];
};

}  // namespace zyn
