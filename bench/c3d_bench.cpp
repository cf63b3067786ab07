// Benchmarks of the C3D and tracker files. The points of 100 markers x 20,000 frames in real form (processor
// types 1 and 2) read through the block reader, against one copy of the same bytes into a float array with
// the same byte permutation (the limit any reader of the data block can reach), and on to the points' doubles
// as the importer takes them; C3D import of 100 markers
// with 10,000 and 20,000 frames; BRD, MOV and VPM export and import of 50 nodes with 5,000 and 10,000
// frames. Time and peak heap per frame show whether both grow linearly; the C3D import's peak beyond its
// keys shows that reading holds one block besides the frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/marker.h"
#include "benchfolder.h"
#include "formats/motion/c3dfile.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerio.h"
#include "peakmemory.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

const NTime c3dBenchPeriod(NTime::TicksPerSecond / 60);

// A C3D image of real points: header block, a small parameter section, the data from block 3.
std::vector<unsigned char> MakeC3dImage(int type, int markers, int frames) {
    std::vector<unsigned char> bytes(1024, 0);
    auto word = [&](std::size_t at, int v) {
        bytes[at] = static_cast<unsigned char>(type == 3 ? v >> 8 : v);
        bytes[at + 1] = static_cast<unsigned char>(type == 3 ? v : v >> 8);
    };
    auto real = [&](std::size_t at, float v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        C3dConvertReal(b, C3dProcessorIntel, type);
        std::memcpy(&bytes[at], b, 4);
    };
    bytes[0] = 2;
    bytes[1] = 0x50;
    word(2, markers);
    word(6, 0);
    word(8, frames - 1);
    real(12, -1.0f);
    word(16, 3);
    word(18, 1);
    real(20, 60.0f);
    word(298, 12345);
    bytes[512] = 1;
    bytes[513] = 80;
    bytes[514] = 8;
    bytes[515] = static_cast<unsigned char>(83 + type);
    const std::size_t points = static_cast<std::size_t>(markers) * static_cast<std::size_t>(frames);
    bytes.resize(1024 + 16 * points);
    for (std::size_t i = 0; i < points; ++i) {
        const float v = static_cast<float>(i % 997) * 0.5f + 1.0f;
        real(1024 + 16 * i, v);
        real(1024 + 16 * i + 4, -v);
        real(1024 + 16 * i + 8, v * 0.25f);
        real(1024 + 16 * i + 12, 0.0f);
    }
    return bytes;
}

// The image opened in its processor type, its header read, at the first block of its points.
void OpenAtPoints(NC3dFile& file, const std::vector<unsigned char>& image) {
    file.OpenMemory(image.data(), image.size());
    file.SetFileProcessorType(file.GetProcessorType());
    file.ReadHeader();
    file.SeekBlock(file.dataBlock - 1);
}

// The points' reals through the block reader into a float array (x, y, z and the fourth value of every
// point, as the baseline copies them), frame by frame as the importer reads them.
void BM_C3dPointsRead(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int markers = 100;
    const int frames = 20000;
    const std::vector<unsigned char> image = MakeC3dImage(type, markers, frames);
    std::vector<float> out(static_cast<std::size_t>(markers) * frames * 4);
    for (auto _ : state) {
        NC3dFile file;
        OpenAtPoints(file, image);
        float* o = out.data();
        for (int f = 0; f < frames; ++f, o += markers * 4) {
            if (file.ReadRealPoints(o, markers) != markers) {
                state.SkipWithError("points missing");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size() - 1024));
}
BENCHMARK(BM_C3dPointsRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same points on to NC3dPoint (coordinates in doubles, the validity from the fourth value), as the
// importer takes them, their coordinates stored as floats.
void BM_C3dPointsAsPoints(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int markers = 100;
    const int frames = 20000;
    const std::vector<unsigned char> image = MakeC3dImage(type, markers, frames);
    std::vector<float> out(static_cast<std::size_t>(markers) * frames * 3);
    std::vector<float> reals(static_cast<std::size_t>(markers) * 4);
    for (auto _ : state) {
        NC3dFile file;
        OpenAtPoints(file, image);
        NC3dPoint point;
        float* o = out.data();
        for (int f = 0; f < frames; ++f) {
            if (file.ReadRealPoints(reals.data(), markers) != markers) {
                state.SkipWithError("points missing");
                break;
            }
            for (int i = 0; i < markers; ++i) {
                point.SetFromReals(&reals[static_cast<std::size_t>(i) * 4], 1.0);
                o[0] = static_cast<float>(point.x);
                o[1] = static_cast<float>(point.y);
                o[2] = static_cast<float>(point.z);
                o += 3;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size() - 1024));
}

BENCHMARK(BM_C3dPointsAsPoints)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The baseline: one copy of the data block's bytes into a float array, each real's bytes permuted as the
// file's type asks (type 1: none; type 2: the DEC swap and exponent step).
void BM_C3dPointsBaseline(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const std::vector<unsigned char> image = MakeC3dImage(type, 100, 20000);
    const std::size_t reals = (image.size() - 1024) / 4;
    std::vector<float> out(reals);
    for (auto _ : state) {
        const unsigned char* in = image.data() + 1024;
        if (type == 1) {
            std::memcpy(out.data(), in, reals * 4);
        } else {
            for (std::size_t i = 0; i < reals; ++i, in += 4) {
                unsigned char b[4] = {in[2], in[3], in[0], in[1]};
                if ((in[0] | in[2] | in[3]) != 0 || (in[1] & 0x7F) != 0) {
                    b[3] = static_cast<unsigned char>(b[3] - 1);
                }
                std::memcpy(&out[i], b, 4);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reals * 4));
}
BENCHMARK(BM_C3dPointsBaseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Marked optical markers keyed at every frame under one holder.
struct MarkerField {
    NZynObjectManager manager;
    NZynScene* scene = nullptr;

    MarkerField(int markers, int frames) {
        StartIoLayer();
        scene = manager.CreateScene();
        NZynNode* holder = manager.CreateNode("Holder");
        scene->GetRootNode()->AddChild(holder);
        for (int m = 0; m < markers; ++m) {
            NZynNode* node = manager.CreateNode(("M" + std::to_string(m)).c_str());
            NZynMarker* marker = manager.CreateMarker();
            marker->SetMarkerType(NZynMarker::MarkerOptical);
            node->SetNodeAttribute(marker);
            node->SetMark(true, false);
            holder->AddChild(node);
            NZynTakeNode* take = node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            NFCurve* curves[6] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ()};
            for (NFCurve* curve : curves) {
                curve->KeyBulkBegin(frames);
            }
            for (int f = 0; f < frames; ++f) {
                const double phase = 0.01 * f + m;
                const float values[6] = {static_cast<float>(m + std::sin(phase)),
                                         static_cast<float>(std::cos(phase)),
                                         static_cast<float>(0.5 * m),
                                         static_cast<float>(30 * std::sin(phase)),
                                         static_cast<float>(20 * std::cos(phase)),
                                         static_cast<float>(10 * m % 40)};
                for (int c = 0; c < 6; ++c) {
                    curves[c]->KeyAt(f).Set(c3dBenchPeriod * f, values[c]);
                }
            }
            for (NFCurve* curve : curves) {
                curve->KeyBulkEnd(frames);
            }
        }
    }
};

std::string BenchPath(const char* name) {
    return ::zynbench::benchFile(name);
}

template <class Writer> void WriteFile(MarkerField& field, const std::string& path, int frames) {
    Writer writer(&field.manager);
    writer.Open(path.c_str());
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    options->SetFrameCount(frames);
    options->SetFrameRate(0, 60.0);
    writer.Write(field.scene, options);
    writer.Close();
    options->Destroy();
}

std::vector<char> FileBytes(const std::string& path) {
    std::vector<char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        std::size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
            bytes.insert(bytes.end(), block, block + n);
        }
        std::fclose(f);
    }
    return bytes;
}

template <class Reader> void ReadBytes(const std::vector<char>& bytes, const char* name) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    Reader reader(&manager);
    reader.OpenMemory(bytes.data(), bytes.size(), name);
    NStreamOptions* options = reader.GetReadOptions(true);
    if (options != nullptr) {
        reader.Read(scene, options);
        options->Destroy();
    }
}

template <class Writer> void BM_Export(benchmark::State& state, const char* name) {
    const int markers = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    MarkerField field(markers, frames);
    for (auto _ : state) {
        WriteFile<Writer>(field, BenchPath(name), frames);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Writer, class Reader> void BM_Import(benchmark::State& state, const char* name) {
    const int markers = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<char> bytes;
    {
        MarkerField field(markers, frames);
        WriteFile<Writer>(field, BenchPath(name), frames);
        bytes = FileBytes(BenchPath(name));
    }
    double peakBeyond = 0;
    for (auto _ : state) {
        double before = 0;
        double ignored = 0;
        zynbench::ResidentSizes(before, ignored);
        zynbench::ResetPeak();
        ReadBytes<Reader>(bytes, name);
        double after = 0;
        double peak = 0;
        zynbench::ResidentSizes(after, peak);
        peakBeyond = peak - before;
    }
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peakKiB/frame"] = peakBeyond / 1024.0 / frames;
    state.counters["fileKiB"] = static_cast<double>(bytes.size()) / 1024.0;
}

void BM_C3dExport(benchmark::State& state) {
    BM_Export<NWriterC3d>(state, "out.c3d");
}
void BM_C3dImport(benchmark::State& state) {
    BM_Import<NWriterC3d, NReaderC3d>(state, "out.c3d");
}
void BM_BrdExport(benchmark::State& state) {
    BM_Export<NWriterBrd>(state, "out.brd");
}
void BM_BrdImport(benchmark::State& state) {
    BM_Import<NWriterBrd, NReaderBrd>(state, "out.brd");
}
void BM_MovExport(benchmark::State& state) {
    BM_Export<NWriterMov>(state, "out.mov");
}
void BM_MovImport(benchmark::State& state) {
    BM_Import<NWriterMov, NReaderMov>(state, "out.mov");
}
void BM_VpmExport(benchmark::State& state) {
    BM_Export<NWriterVpm>(state, "out.vpm");
}
void BM_VpmImport(benchmark::State& state) {
    BM_Import<NWriterVpm, NReaderVpm>(state, "out.vpm");
}

BENCHMARK(BM_C3dExport)->Args({100, 10000})->Args({100, 20000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C3dImport)->Args({100, 10000})->Args({100, 20000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrdExport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrdImport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovExport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovImport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VpmExport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VpmImport)->Args({50, 5000})->Args({50, 10000})->Unit(benchmark::kMillisecond);

} // namespace
