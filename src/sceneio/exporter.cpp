// NZynExporter: option bytes, writer creation and the export roads.
#include "sceneio/exporter.h"

#include <cstdint>
#include <new>
#include <string>

#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "sceneio/iobase.h"
#include "sceneio/objectstore.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn {

namespace {

// The writer row of the version-5 scene format, whose writer also writes nested scenes into a store.
constexpr int Version5WriterIndex = 3;

} // namespace

NZynExporter::NZynExporter(NZynObjectManager* manager) : NIOBase(manager) {
    ResetOptions();
}

NZynExporter::~NZynExporter() {
    DeleteWriter();
}

bool NZynExporter::Initialize(const char* fileName) {
    Reset();
    return NIOBase::Initialize(fileName);
}

void NZynExporter::Reset() {
    DeleteWriter();
    ResetOptions();
    EmptyStatusText();
}

void NZynExporter::SetOption(int index, bool on) {
    if (index < 0 || index >= OptionCount) {
        GetError().SetLastErrorID(ErrorIndexOutOfRange);
        return;
    }
    options[index] = on ? 1 : 0;
}

bool NZynExporter::GetOption(int index) {
    if (index < 0 || index >= OptionCount) {
        GetError().SetLastErrorID(ErrorIndexOutOfRange);
        return false;
    }
    return options[index] != 0;
}

void NZynExporter::ResetOptions() {
    for (unsigned char& option : options) {
        option = 1;
    }
    options[EmbedMediaOption] = 0;
}

NWriter* NZynExporter::MakeWriter(int index) {
    const NWriterFormat* format = GetWriterFormat(index);
    if (format == nullptr || format->create == nullptr) {
        return nullptr;
    }
    NWriter* made = format->create(GetObjectManager(), this);
    if (made != nullptr && IsSceneWriterFormat(index)) {
        if (auto* sceneWriter = dynamic_cast<NSceneWriter*>(made)) {
            sceneWriter->SetMode(GetSceneWriterMode(index));
        }
    }
    return made;
}

bool NZynExporter::CreateWriter() {
    if (writer == nullptr) {
        try {
            writer = MakeWriter(formatIndex);
        } catch (const std::bad_alloc&) {
            writer = nullptr;
        }
        // A format that has a writer gives it: only memory refuses it. Otherwise there is none to make.
        const NWriterFormat* format = GetWriterFormat(formatIndex);
        if (writer == nullptr && format != nullptr && format->create != nullptr) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified, [this] {
                return "the writer of " + std::string(ExtractFileName(FileNameText(), true).Buffer());
            });
        } else if (writer == nullptr) {
            GetError().SetLastErrorID(ErrorFileNotCreated);
        }
    }
    return writer != nullptr;
}

void NZynExporter::DeleteWriter() {
    delete writer;
    writer = nullptr;
}

NStreamOptions* NZynExporter::GetStreamOptions() {
    if (!CreateWriter()) {
        return nullptr;
    }
    NStreamOptions* created = nullptr;
    try {
        created = writer->CreateStreamOptions();
    } catch (const std::bad_alloc&) {
        created = nullptr;
    }
    // The options of a registered writer are refused only by memory.
    if (created == nullptr) {
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [] { return std::string("the options of the export"); });
    }
    return created;
}

void NZynExporter::FillStreamOptions(NStreamOptionsZyn& streamOptions) {
    streamOptions.Reset();
    if (!password.IsEmpty()) {
        streamOptions.SetPasswordEnabled(true);
        streamOptions.SetPassword(password.Buffer());
    }
    for (int index = 0; index < OptionCount; ++index) {
        int flag = index == EmbedMediaOption ? NStreamOptionsZyn::EmbedMediaFlag : index;
        streamOptions.SetFlag(flag, options[index] != 0);
    }
}

bool NZynExporter::OpenFile() {
    // A file name that memory refused to copy is a memory shortage (ErrorUnidentified, naming the file name),
    // not a missing file name (which the empty-name check below answers with ErrorFileNotCreated).
    if (!FileNameText().IsValid()) {
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [] { return std::string("the name of the file"); });
        return false;
    }
    if (FileNameText().IsEmpty()) {
        GetError().SetLastErrorID(ErrorFileNotCreated);
        return false;
    }
    if (!CreateWriter()) {
        return false;
    }
    const NRefusalOutcome run = RunCountingRefusals([this] { return writer->Open(FileNameText().Buffer()); });
    if (!run.done) {
        // Code 4, with the writer's reason (a link refused, a folder missing) as its text; code 7 when
        // memory refused the open.
        const char* reason = writer->GetLastErrorString();
        if (run.FailedForMemory()) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified, [this] {
                return "the export to " + std::string(ExtractFileName(FileNameText(), true).Buffer());
            });
        } else if (writer->GetLastErrorID() == NWriter::ErrorOutOfDiskSpace) {
            // The file was begun and a write of it refused (no room, a file too large).
            TakeWriterFailure(*writer);
        } else if (reason != nullptr && reason[0] != '\0') {
            GetError().SetLastError(ErrorFileNotCreated, reason);
        } else {
            GetError().SetLastErrorID(ErrorFileNotCreated);
        }
        TakeStatusFrom(*writer);
        DeleteWriter();
        return false;
    }
    return true;
}

void NZynExporter::TakeWriterFailure(NWriter& failed) {
    // The front end's code for each writer code, in the writer's order.
    static constexpr int Codes[] = {ErrorFileCorrupted,   ErrorFileNotOpened,       ErrorFileNotCreated,
                                    ErrorOutOfDiskSpace,  ErrorStreamOptionsNotSet, ErrorUnidentified,
                                    ErrorNameNotWritable, ErrorValueNotWritable};
    static_assert(sizeof(Codes) / sizeof(Codes[0]) == NWriter::ErrorCodeCount,
                  "a code for every writer code");
    const int written = failed.GetLastErrorID();
    // A writer that gives no code of its own keeps the code of a failed write, 5.
    const int code = written < 0                         ? ErrorOutOfDiskSpace
                     : written < NWriter::ErrorCodeCount ? Codes[written]
                                                         : ErrorUnidentified;
    const char* reason = failed.GetLastErrorString();
    if (failed.GetLastErrorID() >= 0 && reason != nullptr && reason[0] != '\0') {
        GetError().SetLastError(code, reason);
    } else {
        GetError().SetLastErrorID(code);
    }
    NString status;
    failed.GetStatusText(status);
    if (status.IsEmpty()) {
        SetStatusText(NString(GetLastErrorString()));
    }
}

bool NZynExporter::Export(NZynScene* scene, NStreamOptions* streamOptions) {
    bool sceneFormat = IsSceneWriterFormat(formatIndex);
    NStreamOptionsZyn* filled = nullptr;
    if (streamOptions == nullptr) {
        if (!sceneFormat) {
            GetError().SetLastErrorID(ErrorStreamOptionsNotSet);
            return false;
        }
        filled = NStreamOptionsZyn::Create();
        if (filled == nullptr) {
            GetError().SetLastErrorID(ErrorUnidentified);
            return false;
        }
        FillStreamOptions(*filled);
        streamOptions = filled;
    }
    if (!OpenFile()) {
        DestroyStreamOptions(filled);
        return false;
    }
    if (sceneFormat) {
        SetStatusReceiver(streamOptions);
    }
    // A shortage in the write is the writer's failure, with a text naming the file.
    const bool written = writer->Write(scene, streamOptions);
    // The file takes its name only once written whole and closed: a failed close is a failed export, and a
    // failed write drops the new file, leaving the one that was there.
    bool closed = false;
    try {
        closed = written ? !writer->IsOpen() || writer->Close() : writer->Discard();
    } catch (const std::bad_alloc&) {
        // The writer's file is given up with it: a close that memory refused puts nothing in place.
        SetMemoryShortFailure(writer->GetError(), NWriter::ErrorUnidentified,
                              [] { return std::string("the close of the export"); });
        closed = false;
    }
    TakeStatusFrom(*writer);
    if (!written || !closed) {
        TakeWriterFailure(*writer);
    }
    DeleteWriter();
    DestroyStreamOptions(filled);
    return written && closed;
}

bool NZynExporter::ExportToStore(NZynScene* scene, NStreamOptions* streamOptions, NZynObjectStore* store) {
    if (!StoreArgumentsSet(streamOptions, store)) {
        return false;
    }
    NWriter* made = MakeWriter(Version5WriterIndex);
    auto* sceneWriter = dynamic_cast<NSceneWriter*>(made);
    if (sceneWriter == nullptr) {
        delete made;
        // The writer's format is registered once the layer started: then only memory refuses the writer.
        if (GetWriterFormat(Version5WriterIndex) != nullptr) {
            SetMemoryShortFailure(GetError(), ErrorUnidentified,
                                  [] { return std::string("the writer of a nested scene"); });
        } else {
            GetError().SetLastErrorID(ErrorUnidentified);
        }
        return false;
    }
    SetStatusReceiver(streamOptions);
    // A shortage thrown in the write, or met along it (a part memory refused, a field the store could not
    // write for memory), fails it with code 7.
    const NRefusalOutcome run =
        RunCountingRefusals([&] { return sceneWriter->WriteToStore(scene, streamOptions, store); });
    bool written = run.done;
    TakeStatusFrom(*sceneWriter);
    if (run.thrown || run.refused || run.FailedForMemory()) {
        written = false;
        SetMemoryShortFailure(GetError(), ErrorUnidentified,
                              [] { return std::string("the export of a nested scene"); });
    } else if (!written) {
        TakeWriterFailure(*sceneWriter);
    }
    delete sceneWriter;
    return written;
}

NStreamOptions* NZynExporter::GetVersion5StreamOptions(NZynObjectStore* store) {
    if (store == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotCreated);
        return nullptr;
    }
    NWriter* made = MakeWriter(Version5WriterIndex);
    auto* sceneWriter = dynamic_cast<NSceneWriter*>(made);
    NStreamOptions* created = sceneWriter != nullptr ? sceneWriter->CreateStoreStreamOptions(store) : nullptr;
    delete made;
    if (created == nullptr) {
        GetError().SetLastErrorID(ErrorUnidentified);
    }
    return created;
}

}  // namespace zyn
