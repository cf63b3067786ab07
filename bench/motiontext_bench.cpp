// Benchmarks of the text motion-capture files. BVH and HTR of 50 joints with 5,000 and 10,000 frames and of
// 50 and 100 joints with 5,000 frames, and AMC of 30 bones with 2,000 and 4,000 frames and of 60 bones with
// 2,000 frames, written from an animated skeleton and read back from memory: time and heap per key show
// whether both grow linearly. The frame lines' numbers read through NMotionFile, and the AMC frame pass,
// against std::from_chars over the same text, the limit a number reader can reach.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "attributes/skeleton.h"
#include "benchfolder.h"
#include "formats/motion/amcfile.h"
#include "formats/motion/asffile.h"
#include "formats/motion/asfio.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/htrio.h"
#include "formats/motion/motionfile.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "heapkept.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

// Every read and write of these runs takes its memory from a heap kept warm (see heapkept.h).
const bool memoryKept = zynbench::KeepFreedMemory(std::size_t(512) << 20);

const NTime framePeriod(NTime::TicksPerSecond / 30);

// An animated skeleton of joints: each joint hangs under joint (i - 1) / 3, keyed at every frame.
struct Skeleton {
    NZynObjectManager manager;
    NZynScene* scene = nullptr;

    Skeleton(int joints, int frames) {
        StartIoLayer();
        scene = manager.CreateScene();
        std::vector<NZynNode*> nodes;
        for (int i = 0; i < joints; ++i) {
            NZynNode* node = manager.CreateNode(("Joint" + std::to_string(i)).c_str());
            NZynSkeleton* skeleton = manager.CreateSkeleton();
            skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
            node->SetNodeAttribute(skeleton);
            node->SetDefaultT(NZynVector4(i % 3, 10.0 + i % 5, 0.5 * (i % 2), 0));
            (i == 0 ? scene->GetRootNode() : nodes[static_cast<std::size_t>((i - 1) / 3)])->AddChild(node);
            NZynTakeNode* take = node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            NFCurve* curves[6] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ()};
            for (NFCurve* curve : curves) {
                curve->KeyBulkBegin(frames);
            }
            for (int f = 0; f < frames; ++f) {
                double phase = 0.01 * f + i;
                float values[6] = {static_cast<float>(i % 3 + std::sin(phase)),
                                   static_cast<float>(10 + i % 5),
                                   static_cast<float>(0.5 * (i % 2)),
                                   static_cast<float>(40 * std::sin(phase)),
                                   static_cast<float>(30 * std::cos(phase)),
                                   static_cast<float>(20 * std::sin(2 * phase))};
                for (int c = 0; c < 6; ++c) {
                    curves[c]->KeyAt(f).Set(framePeriod * f, values[c]);
                }
            }
            for (NFCurve* curve : curves) {
                curve->KeyBulkEnd(frames);
            }
            nodes.push_back(node);
        }
        nodes[0]->SetMark(true, false);
    }
};

// FNV-1a over the default value and every key record of a curve (value bits, time, flags, slots, weights
// and velocities): equal sums before and after a change of the readers or filters show equal results.
void HashCurve(std::uint64_t& hash, const NFCurve* curve) {
    auto mix = [&hash](std::uint64_t word) {
        for (int b = 0; b < 8; ++b) {
            hash = (hash ^ ((word >> (8 * b)) & 0xFF)) * 1099511628211ull;
        }
    };
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return static_cast<std::uint64_t>(u);
    };
    if (curve == nullptr) {
        mix(0x9E3779B97F4A7C15ull);
        return;
    }
    mix(bits(curve->GetValue()));
    mix(static_cast<std::uint64_t>(curve->KeyGetCount()));
    for (int i = 0; i < curve->KeyGetCount(); ++i) {
        const NFCurveKey& key = curve->KeyAt(i);
        mix(bits(key.GetValue()));
        mix(static_cast<std::uint64_t>(key.GetTime().GetTicks()));
        mix(key.GetFlags());
        for (int raw = 0; raw < 3; ++raw) {
            mix(bits(key.GetRawData(raw)));
        }
        mix(bits(key.GetData(NFCurveKey::RightVelocity)) << 32 |
            bits(key.GetData(NFCurveKey::NextLeftVelocity)));
    }
}

// The sum over the transform curves of every take of every node below the node.
void HashNodeCurves(std::uint64_t& hash, NZynNode* node) {
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NFCurve* curves[9];
        GetTransformCurves(node->GetTakeNode(t), curves, 9);
        for (NFCurve* curve : curves) {
            HashCurve(hash, curve);
        }
    }
    for (int c = 0; c < node->GetChildCount(); ++c) {
        HashNodeCurves(hash, node->GetChild(c));
    }
}

// The checksum as a counter (the low 48 bits, which a double holds exactly).
double ChecksumCounter(std::uint64_t hash) {
    return static_cast<double>(hash & 0xFFFFFFFFFFFFull);
}

std::string ReadFile(const char* path) {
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

template <class Writer> bool WriteOnce(Skeleton& skeleton, const char* path, int frames) {
    Writer writer(&skeleton.manager);
    if (!writer.Open(path)) {
        return false;
    }
    NStreamOptions* options = writer.CreateStreamOptions();
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    motion->SetFrameCount(frames);
    motion->SetFrameRate(6, 0.0);
    motion->SetOption(NStreamOptionsMotion::Translation, 1);
    bool written = writer.Write(skeleton.scene, options);
    options->Destroy();
    return writer.Close() && written;
}

// The written text of a size, made once.
template <class Writer> const std::string& Text(int joints, int frames, const char* extension) {
    static std::map<std::pair<int, int>, std::string> texts;
    auto key = std::make_pair(joints, frames);
    auto found = texts.find(key);
    if (found == texts.end()) {
        Skeleton skeleton(joints, frames);
        std::string path = ::zynbench::benchFile(std::string("text.") + extension);
        WriteOnce<Writer>(skeleton, path.c_str(), frames);
        found = texts.emplace(key, ReadFile(path.c_str())).first;
        std::remove(path.c_str());
    }
    return found->second;
}

template <class Writer> void WriteBenchmark(benchmark::State& state, const char* extension) {
    const int joints = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    Skeleton skeleton(joints, frames);
    std::string path = ::zynbench::benchFile(std::string("write.") + extension);
    for (auto _ : state) {
        if (!WriteOnce<Writer>(skeleton, path.c_str(), frames)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * joints * frames * 6 / 1e6, benchmark::Counter::kIsRate);
}

template <class Writer, class Reader> void ReadBenchmark(benchmark::State& state, const char* extension) {
    const int joints = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const std::string& text = Text<Writer>(joints, frames, extension);
    double heapPerKey = 0.0;
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        // The manager's making and unmaking and the heap census are left out of the time.
        state.PauseTiming();
        auto manager = std::make_unique<NZynObjectManager>();
        NZynScene* scene = manager->CreateScene();
        std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        Reader reader(manager.get());
        reader.OpenMemory(text.data(), text.size(), extension);
        NStreamOptions* options = reader.GetReadOptions(true);
        bool read = options != nullptr && reader.Read(scene, options);
        state.PauseTiming();
        std::size_t after = mallinfo2().uordblks;
        if (!read) {
            state.SkipWithError("read failed");
            break;
        }
        // Heap held after the read for each key made (translation and rotation; HTR also makes constant
        // scaling keys).
        heapPerKey = static_cast<double>(after - before) / (static_cast<double>(joints) * frames * 6);
        checksum = 14695981039346656037ull;
        HashNodeCurves(checksum, scene->GetRootNode());
        options->Destroy();
        reader.FileClose();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_key"] = heapPerKey;
    state.counters["key_checksum"] = ChecksumCounter(checksum);
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * joints * frames * 6 / 1e6, benchmark::Counter::kIsRate);
}

void BM_BvhWrite(benchmark::State& state) {
    WriteBenchmark<NWriterBvh>(state, "bvh");
}
void BM_BvhRead(benchmark::State& state) {
    ReadBenchmark<NWriterBvh, NReaderBvh>(state, "bvh");
}
void BM_HtrWrite(benchmark::State& state) {
    WriteBenchmark<NWriterHtr>(state, "htr");
}
void BM_HtrRead(benchmark::State& state) {
    ReadBenchmark<NWriterHtr, NReaderHtr>(state, "htr");
}

// The frame lines of a 50-joint, 5,000-frame BVH file.
const std::string& FrameText() {
    static std::string frames;
    if (frames.empty()) {
        const std::string& text = Text<NWriterBvh>(50, 5000, "bvh");
        std::size_t at = text.find("Frame Time:");
        at = text.find('\n', at) + 1;
        frames = text.substr(at);
    }
    return frames;
}

// The numbers from the position up to the end or the first text that is none, each after blanks and line
// ends, through std::from_chars: their sum and count.
void FromCharsNumbers(const char*& at, const char* end, double& sum, std::size_t& values) {
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\n')) {
            ++at;
        }
        double value = 0.0;
        auto result = std::from_chars(at, end, value);
        if (result.ptr == at) {
            break;
        }
        sum += value;
        ++values;
        at = result.ptr;
    }
}

void BM_FrameNumbersFromChars(benchmark::State& state) {
    const std::string& text = FrameText();
    std::size_t values = 0;
    for (auto _ : state) {
        double sum = 0.0;
        values = 0;
        const char* at = text.data();
        FromCharsNumbers(at, at + text.size(), sum, values);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * values / 1e6, benchmark::Counter::kIsRate);
}

void BM_FrameNumbersMotionFile(benchmark::State& state) {
    const std::string& text = FrameText();
    std::size_t values = 0;
    for (auto _ : state) {
        double sum = 0.0;
        values = 0;
        NMotionFile file("BioVision", " \t\r\n", "", true, false);
        file.OpenMemory(text.data(), text.size());
        while (!file.IsEnd()) {
            double value = 0.0;
            while (file.ReadDouble(value, 1.0)) {
                sum += value;
                ++values;
            }
            file.NextLine();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * values / 1e6, benchmark::Counter::kIsRate);
}

// The ASF and AMC texts of a skeleton of a size, made once.
struct AcclaimText {
    std::string asf;
    std::string amc;
};

bool WriteWith(NWriter& writer, NZynScene* scene, NStreamOptions* options, const std::string& path) {
    if (!writer.Open(path.c_str())) {
        return false;
    }
    bool written = writer.Write(scene, options);
    return writer.Close() && written;
}

NStreamOptionsMotion* AcclaimWriteOptions(NWriter& writer, int frames) {
    auto* motion = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    motion->SetFrameCount(frames);
    motion->SetFrameRate(6, 0.0);
    motion->SetOption(NStreamOptionsMotion::Translation, 1);
    return motion;
}

const AcclaimText& AcclaimTexts(int joints, int frames) {
    static std::map<std::pair<int, int>, AcclaimText> texts;
    auto key = std::make_pair(joints, frames);
    auto found = texts.find(key);
    if (found == texts.end()) {
        Skeleton skeleton(joints, frames);
        NWriterAsf asf(&skeleton.manager);
        NStreamOptionsMotion* options = AcclaimWriteOptions(asf, frames);
        NWriterAmc amc(&skeleton.manager);
        const std::string asfPath = ::zynbench::benchFile("text.asf");
        const std::string amcPath = ::zynbench::benchFile("text.amc");
        WriteWith(asf, skeleton.scene, options, asfPath);
        WriteWith(amc, skeleton.scene, options, amcPath);
        options->Destroy();
        AcclaimText text{ReadFile(asfPath.c_str()), ReadFile(amcPath.c_str())};
        std::remove(asfPath.c_str());
        std::remove(amcPath.c_str());
        found = texts.emplace(key, std::move(text)).first;
    }
    return found->second;
}

// The AMC write alone: the ASF is written once before the timing, its skeleton kept by the options.
void BM_AmcWrite(benchmark::State& state) {
    const int joints = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    Skeleton skeleton(joints, frames);
    NWriterAsf asf(&skeleton.manager);
    NStreamOptionsMotion* options = AcclaimWriteOptions(asf, frames);
    const std::string asfPath = ::zynbench::benchFile("write.asf");
    const std::string amcPath = ::zynbench::benchFile("write.amc");
    if (!WriteWith(asf, skeleton.scene, options, asfPath)) {
        state.SkipWithError("ASF write failed");
    }
    for (auto _ : state) {
        NWriterAmc amc(&skeleton.manager);
        if (!WriteWith(amc, skeleton.scene, options, amcPath)) {
            state.SkipWithError("AMC write failed");
            break;
        }
    }
    options->Destroy();
    std::remove(asfPath.c_str());
    std::remove(amcPath.c_str());
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * joints * frames * 6 / 1e6, benchmark::Counter::kIsRate);
}

// The AMC read (header pass and frame pass into the scene); the ASF read before it is left out of the time.
void BM_AmcRead(benchmark::State& state) {
    const int joints = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const AcclaimText& text = AcclaimTexts(joints, frames);
    double heapPerKey = 0.0;
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<NZynObjectManager>();
        NZynScene* scene = manager->CreateScene();
        NReaderAsf asf(manager.get());
        asf.OpenMemory(text.asf.data(), text.asf.size(), "bench.asf");
        auto* asfOptions = static_cast<NStreamOptionsMotion*>(asf.GetReadOptions(true));
        bool read = asfOptions != nullptr && asf.Read(scene, asfOptions);
        std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        NReaderAmc amc(manager.get());
        amc.OpenMemory(text.amc.data(), text.amc.size(), "bench.amc");
        auto* options = static_cast<NStreamOptionsMotion*>(amc.GetReadOptions(true));
        if (options != nullptr && read) {
            options->SetAttachedObject(asfOptions->GetAttachedObject(), false);
            read = amc.Read(scene, options);
        }
        state.PauseTiming();
        std::size_t after = mallinfo2().uordblks;
        if (options == nullptr || !read) {
            state.SkipWithError("read failed");
            break;
        }
        heapPerKey = static_cast<double>(after - before) / (static_cast<double>(joints) * frames * 6);
        checksum = 14695981039346656037ull;
        HashNodeCurves(checksum, scene->GetRootNode());
        options->Destroy();
        asfOptions->Destroy();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_key"] = heapPerKey;
    state.counters["key_checksum"] = ChecksumCounter(checksum);
    state.counters["text_MB"] = static_cast<double>(text.amc.size()) / 1e6;
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * joints * frames * 6 / 1e6, benchmark::Counter::kIsRate);
}

// The numbers of the AMC frames of 30 bones and 2,000 frames through std::from_chars: each line's bone name
// skipped, its numbers read.
void BM_AmcNumbersFromChars(benchmark::State& state) {
    const std::string& text = AcclaimTexts(30, 2000).amc;
    std::size_t values = 0;
    for (auto _ : state) {
        double sum = 0.0;
        values = 0;
        const char* at = text.data();
        const char* end = at + text.size();
        while (at < end) {
            const char* lineEnd =
                static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            if (lineEnd == nullptr) {
                lineEnd = end;
            }
            if (*at != ':' && (*at < '0' || *at > '9')) {
                while (at < lineEnd && *at != ' ') {
                    ++at;
                }
            }
            FromCharsNumbers(at, lineEnd, sum, values);
            at = lineEnd + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["Mvalues_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * values / 1e6, benchmark::Counter::kIsRate);
}

// The frame pass of the same file: every number read and keyed on the skeleton's curves, the curves then
// filtered (argument 1: the import filters of the animation settings, as a read runs them; 0: switched off,
// the reading and keying alone); the skeleton's read and the header pass are left out of the time.
void BM_AmcFramePass(benchmark::State& state) {
    const AcclaimText& text = AcclaimTexts(30, 2000);
    const bool filters = state.range(0) != 0;
    const int mode = GetRotationFilterMode();
    const bool reduce = GetApplyConstantKeyReducer();
    SetRotationFilterMode(filters ? mode : 0);
    SetApplyConstantKeyReducer(filters && reduce);
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NZynAsfScene* skeleton = NZynAsfScene::Create();
        NAsfFile asf(false);
        asf.OpenMemory(text.asf.data(), text.asf.size());
        bool read = asf.Read(*skeleton, true);
        NAmcFile amc(false);
        amc.OpenMemory(text.amc.data(), text.amc.size());
        NStreamOptionsMotion options;
        read = read && amc.ReadHeader(options);
        state.ResumeTiming();
        read = read && amc.ReadFrames(*skeleton, options);
        state.PauseTiming();
        checksum = 14695981039346656037ull;
        for (NZynAsfBone* bone : skeleton->GetRoot()->PreOrder()) {
            for (const NFCurve* curve : bone->Curves) {
                HashCurve(checksum, curve);
            }
        }
        skeleton->Destroy();
        if (!read) {
            state.SkipWithError("frame pass failed");
            break;
        }
        state.ResumeTiming();
    }
    SetRotationFilterMode(mode);
    SetApplyConstantKeyReducer(reduce);
    state.counters["key_checksum"] = ChecksumCounter(checksum);
}

void AcclaimSizes(benchmark::internal::Benchmark* bench) {
    bench->Args({30, 2000})->Args({30, 4000})->Args({60, 2000})->Unit(benchmark::kMillisecond);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({50, 5000})->Args({50, 10000})->Args({100, 5000})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BvhWrite)->Apply(Sizes);
BENCHMARK(BM_BvhRead)->Apply(Sizes);
BENCHMARK(BM_HtrWrite)->Apply(Sizes);
BENCHMARK(BM_HtrRead)->Apply(Sizes);
BENCHMARK(BM_FrameNumbersFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameNumbersMotionFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmcWrite)->Apply(AcclaimSizes);
BENCHMARK(BM_AmcRead)->Apply(AcclaimSizes);
BENCHMARK(BM_AmcNumbersFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmcFramePass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
