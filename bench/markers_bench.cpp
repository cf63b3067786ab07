// Benchmarks of the marker files. TRC and AOA of 100 markers with 5,000 and 10,000 frames and of 100 and 200
// markers with 5,000 frames, exported from a scene of keyed markers and imported from memory: time, and the
// peak memory an import needs beyond the keys it keeps, show whether both grow linearly. Against their limits
// in the same run: the TRC frame lines written by NTrcFile against std::to_chars printing the same numbers,
// the TRC frame lines read by NTrcFile against std::from_chars over the same text, and the importer's keys by
// bulk fill against a plain std::vector fill of records of the same size with the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/marker.h"
#include "attributes/opticalreference.h"
#include "benchfolder.h"
#include "formats/motion/markerio.h"
#include "formats/motion/motionimporter.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trcfile.h"
#include "peakmemory.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

constexpr double BenchRate = 60.0;
// The period has to agree with BenchRate: the rate goes into stream options and headers, while key
// and frame times are multiples of this period.
const NTime benchPeriod(NTime::TicksPerSecond / 60);

// Markers stand 10 units apart and swing by 5 around their place, one swing taking about 628
// frames. Marker 2 at frame 0 on axis 1 gives 20 + 5 * sin(3) + 1, about 21.7056. The value
// depends on the arguments alone, so the scene and the frame-line benchmarks work on the same
// path.
double PathValue(int m, int f, int axis) {
    return 10.0 * m + 5.0 * std::sin(0.01 * f + m + axis) + axis;
}

// Markers under an optical-reference holder, each keyed at every frame.
struct MarkerSet {
    NZynObjectManager manager;
    NZynScene* scene = nullptr;

    // Builds the tree root, holder, markers, and gives each marker node a take with its own
    // curves. The nodes, attributes and scene all come from the manager, which therefore has to
    // live as long as the set is in use.
    MarkerSet(int markers, int frames) {
        StartIoLayer();
        scene = manager.CreateScene();
        NZynNode* holder = manager.CreateNode("Holder");
        holder->SetNodeAttribute(manager.CreateOpticalReference());
        holder->SetMark(true, false);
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
            // Three translation curves and, as the fourth, occlusion. The loops below rely on this
            // order: indices 0 to 2 are axes, index 3 is the occlusion.
            NFCurve* curves[4] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetOcclusion()};
            for (NFCurve* curve : curves) {
                // Keys are set by index between KeyBulkBegin and KeyBulkEnd, and both get the same
                // count, one key per frame.
                curve->KeyBulkBegin(frames);
            }
            for (int f = 0; f < frames; ++f) {
                for (int a = 0; a < 3; ++a) {
                    curves[a]->KeyAt(f).Set(benchPeriod * f, static_cast<float>(PathValue(m, f, a)));
                }
                // One frame in 97 is marked as occluded, shifted by the marker number: marker 0 at
                // frames 0, 97 and 194, marker 5 at 92 and 189. Constant interpolation holds the 0
                // or 1 up to the next key instead of blending between them.
                curves[3]->KeyAt(f).Set(benchPeriod * f, (f + m) % 97 == 0 ? 1.0f : 0.0f,
                                        NFCurveKey::InterpolationConstant, NFCurveKey::ConstantNext);
            }
            for (NFCurve* curve : curves) {
                curve->KeyBulkEnd(frames);
            }
        }
    }
};

enum class Format { Trc, Aoa };

std::unique_ptr<NMotionExporter> MakeWriter(Format format, NZynObjectManager* manager) {
    if (format == Format::Trc) {
        return std::make_unique<NWriterTrc>(manager);
    }
    return std::make_unique<NWriterAoa>(manager, false);
}

// Runs one whole export: open, write and close. A failed open returns before the options are made,
// so there is nothing to release on that path.
bool ExportOnce(Format format, MarkerSet& set, const char* path, int frames) {
    std::unique_ptr<NMotionExporter> writer = MakeWriter(format, &set.manager);
    if (!writer->Open(path)) {
        return false;
    }
    NStreamOptions* options = writer->CreateStreamOptions();
    // The cast is unchecked and relies on the motion writers handing out motion options.
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    motion->SetFrameCount(frames);
    motion->SetFrameRate(0, BenchRate);
    const bool written = writer->Write(set.scene, options);
    options->Destroy();
    // Close stands first so that it runs even when the write failed; the other way round, the
    // short circuit would skip it.
    return writer->Close() && written;
}

// Reads in binary mode, so the bytes arrive unchanged, in pieces of up to 65,536 bytes: a file of
// 150,000 bytes takes two full pieces and one of 18,928. A file that can't be opened gives an
// empty string.
std::string ReadWholeFile(const char* path) {
    std::string text;
    if (std::FILE* file = std::fopen(path, "rb")) {
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

// The exported text of a size, made once.
const std::string& ExportedText(Format format, int markers, int frames) {
    // Inserting into a std::map leaves its other elements where they are, so references returned
    // earlier stay valid while more sizes are added.
    static std::map<std::tuple<int, int, int>, std::string> texts;
    auto key = std::make_tuple(static_cast<int>(format), markers, frames);
    auto found = texts.find(key);
    if (found == texts.end()) {
        // The scene lives only inside this branch and is gone before an import takes its first
        // memory reading.
        MarkerSet set(markers, frames);
        const std::string pathName = ::zynbench::benchFile("text");
        const char* path = pathName.c_str();
        ExportOnce(format, set, path, frames);
        found = texts.emplace(key, ReadWholeFile(path)).first;
        std::remove(path);
    }
    return found->second;
}

void ExportBenchmark(benchmark::State& state, Format format) {
    const int markers = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    // The scene is built once, ahead of the loop, so the time covers the export alone, including
    // opening and closing the file.
    MarkerSet set(markers, frames);
    const std::string pathName = ::zynbench::benchFile("write");
    const char* path = pathName.c_str();
    for (auto _ : state) {
        if (!ExportOnce(format, set, path, frames)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    std::remove(path);
    // One iteration counts markers * frames positions, 0.5 million for 100 markers and 5,000
    // frames. kIsRate divides the total by the elapsed time.
    state.counters["Mpositions_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * markers * frames / 1e6, benchmark::Counter::kIsRate);
}

void ImportBenchmark(benchmark::State& state, Format format) {
    const int markers = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    // Fetched before the loop, so the export behind it isn't timed. The text stays in the static
    // map, which keeps the pointer given to OpenMemory valid.
    const std::string& text = ExportedText(format, markers, frames);
    double peakBeyondKeys = 0.0;
    double kept = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        double before = 0.0;
        double peak = 0.0;
        // The starting size is read before the peak is reset, so that what the import adds can be
        // told from what was there before.
        zynbench::ResidentSizes(before, peak);
        zynbench::ResetPeak();
        state.ResumeTiming();
        {
            // Manager, scene and reader are new in each iteration. The clock runs again before
            // this scope ends, so tearing them down is part of the import time.
            NZynObjectManager manager;
            NZynScene* scene = manager.CreateScene();
            std::unique_ptr<NMotionImporter> reader;
            if (format == Format::Trc) {
                reader = std::make_unique<NReaderTrc>(&manager);
            } else {
                reader = std::make_unique<NReaderAoa>(&manager, false);
            }
            // The same name is passed for both formats; the reader class has already been chosen
            // from the format above.
            reader->OpenMemory(text.data(), text.size(), "bench.trc");
            NStreamOptions* options = reader->GetReadOptions(true);
            // The null test comes first, so Read isn't called without options. The release below
            // needs its own test because this failure path continues into it.
            if (options == nullptr || !reader->Read(scene, options)) {
                state.SkipWithError("import failed");
            }
            if (options != nullptr) {
                options->Destroy();
            }
            state.PauseTiming();
            double after = 0.0;
            double peakAfter = 0.0;
            // Measured while the scene is still alive. The growth since the start is what the
            // import keeps, and the peak above the present size is the working memory already
            // given back. If the size goes from 100 to 160 MB with a peak of 190, then 60 are kept
            // and 30 are beyond them.
            zynbench::ResidentSizes(after, peakAfter);
            kept = after - before;
            peakBeyondKeys = peakAfter - after;
            state.ResumeTiming();
        }
    }
    const double positions = static_cast<double>(markers) * frames;
    state.counters["Mpositions_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * positions / 1e6, benchmark::Counter::kIsRate);
    state.counters["kept_bytes_per_position"] = kept / positions;
    // The frames read (NMarkerFrame) hold 32 bytes a position.
    state.counters["peak_beyond_kept_per_frames_read"] = peakBeyondKeys / (positions * sizeof(NZynVector4));
}

// BENCHMARK registers functions that take only the state, so these four wrappers each fix a
// format.
void BM_TrcExport(benchmark::State& state) {
    ExportBenchmark(state, Format::Trc);
}
void BM_AoaExport(benchmark::State& state) {
    ExportBenchmark(state, Format::Aoa);
}
void BM_TrcImport(benchmark::State& state) {
    ImportBenchmark(state, Format::Trc);
}
void BM_AoaImport(benchmark::State& state) {
    ImportBenchmark(state, Format::Aoa);
}

// The second and third sizes both hold 1,000,000 positions, twice the first, once by more frames
// and once by more markers. With linear growth both take about twice the time of the first.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({100, 5000})->Args({100, 10000})->Args({200, 5000})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_TrcExport)->Apply(Sizes);
BENCHMARK(BM_AoaExport)->Apply(Sizes);
BENCHMARK(BM_TrcImport)->Apply(Sizes);
BENCHMARK(BM_AoaImport)->Apply(Sizes);

// The positions of the frame lines: 100 markers, 5,000 frames, in centimetres.
constexpr int LineMarkers = 100;
// With LineMarkers this makes 500,000 positions, or 1.5 million coordinates.
constexpr int LineFrames = 5000;

// Positions are stored frame after frame, so marker m of frame f is at f * 100 + m: marker 7 of
// frame 3 is at 307. The static is filled at the first call, which the benchmarks make ahead of
// their loops.
const std::vector<NZynVector4>& LinePositions() {
    static const std::vector<NZynVector4> positions = [] {
        std::vector<NZynVector4> all;
        all.reserve(static_cast<std::size_t>(LineMarkers) * LineFrames);
        for (int f = 0; f < LineFrames; ++f) {
            for (int m = 0; m < LineMarkers; ++m) {
                all.emplace_back(PathValue(m, f, 0), PathValue(m, f, 1), PathValue(m, f, 2), 0.0);
            }
        }
        return all;
    }();
    return positions;
}

// The frame lines written by NTrcFile to a file.
void BM_TrcFrameLinesWrite(benchmark::State& state) {
    const std::vector<NZynVector4>& positions = LinePositions();
    const std::string pathName = ::zynbench::benchFile("lines");
    const char* path = pathName.c_str();
    for (auto _ : state) {
        // Each iteration opens, fills and closes the file, so the cost of the file itself is
        // included, as it is in the to_chars variant.
        NTrcFile file;
        file.Open(path, "w");
        for (int f = 0; f < LineFrames; ++f) {
            // Passes a pointer to the frame's first marker. Frame numbers in the text start at 1,
            // hence f + 1.
            file.WriteFrame(positions.data() + static_cast<std::size_t>(f) * LineMarkers, LineMarkers,
                            benchPeriod * f, f + 1);
        }
        file.Close();
    }
    std::remove(path);
}

// The same numbers and tabs by std::to_chars into a buffer of the text's size, written to a file at once.
void BM_TrcFrameLinesWrite_ToChars(benchmark::State& state) {
    const std::vector<NZynVector4>& positions = LinePositions();
    const std::string pathName = ::zynbench::benchFile("lines");
    const char* path = pathName.c_str();
    // Sixteen characters for each coordinate with its tab, plus 32 for the frame number, the time
    // and the line end: 4,832 bytes a frame, 24,160,000 in all. Coordinates stay below 10,000
    // after scaling, so with five decimals and the tab they need at most 11. A larger range or
    // more decimals means checking this size again, because the separators are stored without a
    // bounds check.
    std::vector<char> buffer(static_cast<std::size_t>(LineFrames) * (LineMarkers * 3 * 16 + 32));
    for (auto _ : state) {
        char* out = buffer.data();
        char* end = buffer.data() + buffer.size();
        for (int f = 0; f < LineFrames; ++f) {
            // to_chars writes no terminator and returns the position after the last character,
            // where the next piece continues.
            out = std::to_chars(out, end, f + 1).ptr;
            *out++ = '\t';
            // The time has three decimals, so frame index 1, a sixtieth of a second, prints as
            // 0.017.
            out =
                std::to_chars(out, end, (benchPeriod * f).GetSecondDouble(), std::chars_format::fixed, 3).ptr;
            const NZynVector4* frame = positions.data() + static_cast<std::size_t>(f) * LineMarkers;
            for (int m = 0; m < LineMarkers; ++m) {
                for (int a = 0; a < 3; ++a) {
                    *out++ = '\t';
                    // The factor 10 turns centimetres into millimetres: 21.7056 becomes 217.05600.
                    out = std::to_chars(out, end, frame[m][a] * 10.0, std::chars_format::fixed, 5).ptr;
                }
            }
            *out++ = ' ';
            *out++ = '\n';
        }
        std::FILE* file = std::fopen(path, "w");
        if (file == nullptr) {
            state.SkipWithError("the file could not be made");
            break;
        }
        // Writes only the part of the buffer that was filled.
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(out - buffer.data()), file);
        std::fclose(file);
    }
    std::remove(path);
}

// Produces a complete file text once, with header, names and frame lines, for both reading
// benchmarks.
const std::string& LineText() {
    static const std::string text = [] {
        const std::string pathName = ::zynbench::benchFile("lines_text");
        const char* path = pathName.c_str();
        NTrcFile file;
        file.Open(path, "w");
        NMarkerNames names;
        // The names allocated here are released by FreeMarkerNames, which may run only after
        // WriteNames has used them.
        AddEmptyMarkerNames(names, LineMarkers);
        for (int m = 0; m < LineMarkers; ++m) {
            *names[m] = ("M" + std::to_string(m)).c_str();
        }
        file.WriteHeader(LineMarkers, NTime(), LineFrames, BenchRate, 1.0);
        file.WriteNames(names);
        FreeMarkerNames(names);
        const std::vector<NZynVector4>& positions = LinePositions();
        for (int f = 0; f < LineFrames; ++f) {
            file.WriteFrame(positions.data() + static_cast<std::size_t>(f) * LineMarkers, LineMarkers,
                            benchPeriod * f, f + 1);
        }
        // The file has to be closed before it is read back, so that all the text has reached it.
        file.Close();
        std::string all = ReadWholeFile(path);
        std::remove(path);
        return all;
    }();
    return text;
}

// The frame lines read by NTrcFile from memory, header and names first.
void BM_TrcFrameLinesRead(benchmark::State& state) {
    const std::string& text = LineText();
    for (auto _ : state) {
        NTrcFile file;
        file.OpenBytes(text.data(), text.size());
        int markers = 0;
        int frames = 0;
        double rate = 0.0;
        double scale = 1.0;
        NTime start;
        // The file is read front to back, so the header comes first, then the names, then the
        // frames. The header also supplies the marker count that sizes the names and the frame,
        // and the number of lines to read.
        file.ReadHeader(markers, start, frames, rate, scale);
        NMarkerNames names;
        AddEmptyMarkerNames(names, markers);
        file.ReadNames(names, false);
        FreeMarkerNames(names);
        NMarkerFrame frame(markers);
        double sum = 0.0;
        for (int f = 0; f < frames; ++f) {
            // One frame object serves all lines, so it is emptied before each one is read into it.
            frame.Empty();
            NTime time;
            int index = 0;
            file.ReadFrame(frame, markers, time, index, benchPeriod, false);
            // Takes one coordinate of the last marker in each line. Together with DoNotOptimize
            // this gives the parsing a result that is used.
            sum += frame[markers - 1][2];
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The same text's numbers by std::from_chars: every cell of every frame line.
void BM_TrcFrameLinesRead_FromChars(benchmark::State& state) {
    const std::string& text = LineText();
    // The frame lines start after the sixth line.
    std::size_t at = 0;
    // Each pass moves to the character after the next newline, so at ends on the first character
    // of the seventh line.
    for (int line = 0; line < 6; ++line) {
        at = text.find('\n', at) + 1;
    }
    for (auto _ : state) {
        const char* p = text.data() + at;
        const char* end = text.data() + text.size();
        double sum = 0.0;
        while (p < end) {
            int number = 0;
            // The added 1 steps over the tab between the frame number and the time.
            p = std::from_chars(p, end, number).ptr + 1;
            double value = 0.0;
            p = std::from_chars(p, end, value).ptr;
            // Each coordinate is preceded by a tab, so the loop ends at the space that closes the
            // line. The time was read before it and isn't part of the sum.
            while (*p == '\t') {
                ++p;
                p = std::from_chars(p, end, value).ptr;
                sum += value;
            }
            // Skips the closing space and the newline, which puts p on the next frame number or on
            // the end of the text.
            p += 2;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Each benchmark is registered next to its limit, so the two results appear one after the other.
BENCHMARK(BM_TrcFrameLinesWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrcFrameLinesWrite_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrcFrameLinesRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrcFrameLinesRead_FromChars)->Unit(benchmark::kMillisecond);

// The frames of the key benchmarks: 100 markers over 5,000 frames, as the importer keeps them.
const NMarkerKeyFrames& KeyFrames() {
    static const NMarkerKeyFrames frames = [] {
        NMarkerKeyFrames all;
        const std::vector<NZynVector4>& positions = LinePositions();
        // The frame is reused for every pass, so Append has to take over the values before the
        // next pass empties it.
        NMarkerFrame frame(LineMarkers);
        for (int f = 0; f < LineFrames; ++f) {
            frame.Empty();
            for (int m = 0; m < LineMarkers; ++m) {
                frame.Add(positions[static_cast<std::size_t>(f) * LineMarkers + static_cast<std::size_t>(m)]);
            }
            all.Append(frame, 0.1, false);
        }
        return all;
    }();
    return frames;
}

// The importer's keys: four curves a marker by bulk fill.
void BM_MarkerKeysBulkFill(benchmark::State& state) {
    const NMarkerKeyFrames& frames = KeyFrames();
    for (auto _ : state) {
        // New curves in each iteration, so allocating and releasing the keys is timed too. Marker
        // m owns the four curves from 4 * m on: marker 7 has 28 to 31.
        std::vector<NFCurve> curves(static_cast<std::size_t>(LineMarkers) * 4);
        for (int m = 0; m < LineMarkers; ++m) {
            NFCurve* four[4] = {
                &curves[static_cast<std::size_t>(m) * 4], &curves[static_cast<std::size_t>(m) * 4 + 1],
                &curves[static_cast<std::size_t>(m) * 4 + 2], &curves[static_cast<std::size_t>(m) * 4 + 3]};
            FillMarkerKeys(four, frames, m, LineFrames, NTime(), benchPeriod);
        }
        benchmark::DoNotOptimize(curves.data());
    }
}

// A key-sized record (value, time, flags, 16 data bytes) per value in plain vectors.
struct PlainKey {
    float value;
    // Where a 64-bit integer is aligned to 8 bytes, 4 bytes of padding precede it and the record
    // comes to 40 bytes.
    std::int64_t time;
    std::uint32_t flags;
    unsigned char data[16];
};

void BM_MarkerKeysBulkFill_Vector(benchmark::State& state) {
    const NMarkerKeyFrames& frames = KeyFrames();
    for (auto _ : state) {
        // One vector for each curve, 400 in all, so that the keys of every curve have their own
        // allocation.
        std::vector<std::vector<PlainKey>> curves(static_cast<std::size_t>(LineMarkers) * 4);
        for (int m = 0; m < LineMarkers; ++m) {
            for (int c = 0; c < 4; ++c) {
                std::vector<PlainKey>& keys =
                    curves[static_cast<std::size_t>(m) * 4 + static_cast<std::size_t>(c)];
                // resize sets all records to zero before the loop fills them, so this pass over
                // the memory is included in the limit.
                keys.resize(LineFrames);
                for (int f = 0; f < LineFrames; ++f) {
                    const NMarkerKeyFrames::Position& p = frames.Get(f, m);
                    PlainKey& key = keys[static_cast<std::size_t>(f)];
                    // Curves 0 to 3 take x, y, z and w of the position, one component per curve.
                    key.value = c == 0 ? p.x : c == 1 ? p.y : c == 2 ? p.z : p.w;
                    // The time is computed for every key, as a multiple of the period converted to
                    // ticks.
                    key.time = (benchPeriod * f).GetTicks();
                    key.flags = c < 3 ? 0x108 : 0x102;
                    std::memset(key.data, 0, sizeof key.data);
                }
            }
        }
        benchmark::DoNotOptimize(curves.data());
    }
}

BENCHMARK(BM_MarkerKeysBulkFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerKeysBulkFill_Vector)->Unit(benchmark::kMillisecond);

} // namespace
