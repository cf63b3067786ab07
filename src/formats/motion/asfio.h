// NWriterAsf, NWriterAmc, NReaderAsf and NReaderAmc: a skeleton written as an Acclaim ASF file and its
// animation as an AMC file, and both read back (writer formats 8 and 9, reader formats 6 and 7). The ASF
// half attaches its NZynAsfScene to the options; the AMC half, run after it with the same options, needs it.
#pragma once

#include "formats/motion/motionio.h"

namespace zyn {

class NAsfFile;
class NAmcFile;
class NZynAsfScene;

// The skeleton attached to the options, or null.
NZynAsfScene* AttachedAsfScene(NStreamOptionsMotion* options);

class NWriterAsf : public NMotionTextWriter {
public:
    explicit NWriterAsf(NZynObjectManager* manager) : NMotionTextWriter(manager) {}

    // "Translation" 0, "ExportFromGlobalPosition" 0, "ExportRequireSingleRootNode" 1, "ExportFrameRate" 1,
    // "ExportFrameRange" 0 (the AMC writer's too).
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
};

class NWriterAmc : public NMotionTextWriter {
public:
    explicit NWriterAmc(NZynObjectManager* manager) : NMotionTextWriter(manager) {}

    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
};

class NReaderAsf : public NMotionTextReader {
public:
    explicit NReaderAsf(NZynObjectManager* manager) : NMotionTextReader(manager) {}

protected:
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;
};

class NReaderAmc : public NMotionTextReader {
public:
    explicit NReaderAmc(NZynObjectManager* manager) : NMotionTextReader(manager) {}

protected:
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

    NMotionFile* MakeFile() override;
    // The header pass into the options.
    bool ScanOptions(NStreamOptionsMotion& options) override;
};

} // namespace zyn
