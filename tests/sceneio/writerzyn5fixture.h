// Test helpers of the version-5 writer: whole images written on a memory stream (binary, ASCII, big-endian)
// and read back through the scene reader with every option on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sceneio/readerzyn.h"
#include "sceneio/writerzyn5.h"
#include "writerzyn6fixture.h"

namespace zyn::zyntest {

class WriterZyn5Fixture : public WriterTest {
public:
    // A whole image written by the version-5 writer on a memory stream of at most capacity bytes; the
    // fixture's scene unless another is given with its manager.
    Bytes WriteLegacyImage(NSceneWriter::Mode mode, size_t capacity = SIZE_MAX, bool* written = nullptr,
                           bool* closed = nullptr, int* errorCode = nullptr, bool bigEndian = false,
                           NStreamOptions* given = nullptr, NZynObjectManager* owner = nullptr,
                           NZynScene* other = nullptr) {
        const bool ascii = mode == NSceneWriter::ModeAscii;
        Bytes image = ascii ? TextBytes("; ZYN 5.0.0 project file\n") : Preamble(5800, bigEndian);
        Bytes records;
        NWriterZyn5 writer(owner != nullptr ? owner : manager, nullptr);
        writer.SetMode(mode);
        auto* store = new MemoryStore();
        EXPECT_TRUE(
            store->AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(image.size()), capacity),
                                     !ascii, bigEndian, 5800, true));
        EXPECT_TRUE(writer.OpenStore(store));
        bool w = writer.Write(other != nullptr ? other : scene, given != nullptr ? given : options);
        if (errorCode != nullptr) {
            *errorCode = writer.GetLastErrorID();
        }
        bool c = writer.Close();
        if (written != nullptr) {
            *written = w;
        }
        if (closed != nullptr) {
            *closed = c;
        }
        image.insert(image.end(), records.begin(), records.end());
        return image;
    }
};

// The scene of an image read with every option flag on and the file's takes selected.
struct LegacySceneRead {
    explicit LegacySceneRead(const Bytes& image) {
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        opened = reader.FileOpenMemory(image.data(), image.size());
        if (!opened) {
            return;
        }
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read.get())) {
            all->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        all->SetFlag(NStreamOptionsZyn::BakeTakesFlag, false);
        readOk = reader.Read(scene, all.get());
        legacy = reader.GetStore()->IsLegacyLayout();
        reader.FileClose();
    }
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool opened = false;
    bool legacy = false;
    bool readOk = false;
};

} // namespace zyn::zyntest
