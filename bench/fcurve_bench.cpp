// Benchmarks of function curves.
// Evaluation on a 100,000-key curve: 10 million sorted times (the search hint keeps the current segment) and
// 1 million random times (logarithmic search), for cubic automatic and for linear keys, against a plain
// linear interpolation over std::vector with the same keys in the same run (a moving cursor for sorted times,
// std::upper_bound for random times).
// Persistence: Store and Retrieve of a 1,000,000-key curve (cubic automatic with parameters, user and
// weighted keys) through a file image in memory, binary and ASCII, against FieldWriteDoubles and
// FieldReadDoubles of as many doubles as its "Key" field holds values; and Retrieve of 100,000 and 200,000
// keys of which every other one is rejected (the two should take times in the ratio of the key counts).
#include "animation/fcurve.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

// The in-memory write stream of the file-format tests.
#include "../tests/common/filebytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace zyn;

namespace {

// The three counts tie the benchmarks together. 10,000,000 sorted times over 100,000 keys give
// about 100 evaluations per segment, so the sorted runs mostly stay within one segment, while the
// random runs change segment at nearly every call.
constexpr int keyCount = 100'000;
constexpr int sortedCount = 10'000'000;
constexpr int randomCount = 1'000'000;
constexpr std::int64_t framePeriod = NTime::TicksPerSecond / 30;

struct Keys {
    std::vector<std::int64_t> times;
    std::vector<float> values;
};

// Built once on first use and then shared by the curve and the vector baselines, so both sides
// interpolate the same keys. The fixed seed repeats the same sequence in every run.
const Keys& SharedKeys() {
    static const Keys keys = [] {
        Keys k;
        std::mt19937 random(17);
        // The jitter is at most half a frame, so key times strictly increase: key 3 lies between 3
        // and 3.5 periods and key 4 starts at 4 or later. std::upper_bound relies on this order,
        // and Lerp on the nonzero distance between neighbours.
        std::uniform_int_distribution<std::int64_t> jitter(0, framePeriod / 2);
        std::normal_distribution<float> step(0.0f, 1.0f);
        float value = 0.0f;
        for (int i = 0; i < keyCount; ++i) {
            k.times.push_back(i * framePeriod + jitter(random));
            value += step(random);
            k.values.push_back(value);
        }
        return k;
    }();
    return keys;
}

// Copies the shared keys into a new curve, which the caller must release with NFCurve::Destroy.
// The keys are written through KeyAt between KeyBulkBegin and KeyBulkEnd, with the same count
// given to both.
NFCurve* MakeCurve(int interpolation) {
    const Keys& keys = SharedKeys();
    NFCurve* curve = NFCurve::Create();
    curve->KeyBulkBegin(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        curve->KeyAt(i).Set(NTime(keys.times[i]), keys.values[i], interpolation, NFCurveKey::TangentAuto);
    }
    curve->KeyBulkEnd(keyCount);
    return curve;
}

const std::vector<std::int64_t>& SortedTimes() {
    static const std::vector<std::int64_t> times = [] {
        const Keys& keys = SharedKeys();
        std::vector<std::int64_t> t(sortedCount);
        std::int64_t start = keys.times.front();
        std::int64_t span = keys.times.back() - start;
        for (int i = 0; i < sortedCount; ++i) {
            // Dividing before multiplying keeps every product within span, so no time passes the
            // last key. Truncation only makes the series end slightly early.
            t[i] = start + span / sortedCount * i;
        }
        return t;
    }();
    return times;
}

const std::vector<std::int64_t>& RandomTimes() {
    static const std::vector<std::int64_t> times = [] {
        const Keys& keys = SharedKeys();
        std::mt19937_64 random(23);
        // Both bounds are inclusive, so a time can equal the last key's time. VectorLinearRandom
        // has to clamp its segment for that case.
        std::uniform_int_distribution<std::int64_t> pick(keys.times.front(), keys.times.back());
        std::vector<std::int64_t> t(randomCount);
        for (std::int64_t& x : t) {
            x = pick(random);
        }
        return t;
    }();
    return times;
}

// The curve is built before the loop and destroyed after it, and the times arrive as a finished
// vector, so the loop measures evaluation alone.
void EvaluateCurve(benchmark::State& state, int interpolation, const std::vector<std::int64_t>& times) {
    NFCurve* curve = MakeCurve(interpolation);
    for (auto _ : state) {
        // The hint starts again at 0 in each iteration, because the times start again from the
        // beginning, and is carried from one evaluation to the next within it.
        int hint = 0;
        double sum = 0.0;
        for (std::int64_t t : times) {
            sum += curve->Evaluate(NTime(t), &hint);
        }
        // Without a visible use of the sum, the optimiser could drop the evaluations.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
    NFCurve::Destroy(curve);
}

// Interpolates between keys lo and lo + 1, so lo must be at most size - 2 and the two times must
// differ. The ticks are subtracted as integers before the conversion to double, which keeps the
// small offset exact even when the times themselves are large.
double Lerp(const Keys& keys, std::size_t lo, std::int64_t t) {
    std::int64_t t0 = keys.times[lo];
    std::int64_t t1 = keys.times[lo + 1];
    double u = static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    return keys.values[lo] + (keys.values[lo + 1] - keys.values[lo]) * u;
}

void CurveCubicSorted(benchmark::State& state) {
    EvaluateCurve(state, NFCurveKey::InterpolationCubic, SortedTimes());
}
BENCHMARK(CurveCubicSorted)->Unit(benchmark::kMillisecond);

void CurveLinearSorted(benchmark::State& state) {
    EvaluateCurve(state, NFCurveKey::InterpolationLinear, SortedTimes());
}
BENCHMARK(CurveLinearSorted)->Unit(benchmark::kMillisecond);

void VectorLinearSorted(benchmark::State& state) {
    const Keys& keys = SharedKeys();
    const std::vector<std::int64_t>& times = SortedTimes();
    for (auto _ : state) {
        std::size_t lo = 0;
        double sum = 0.0;
        for (std::int64_t t : times) {
            // The cursor only moves forward, which is enough because the times are sorted. The
            // first condition stops lo at size - 2 so that Lerp has a right-hand key: with keys at
            // 0, 10 and 20 and t = 20, lo stops at 1 and u becomes 1, giving the last key's value.
            while (lo + 2 < keys.times.size() && keys.times[lo + 1] <= t) {
                ++lo;
            }
            sum += Lerp(keys, lo, t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(VectorLinearSorted)->Unit(benchmark::kMillisecond);

void CurveCubicRandom(benchmark::State& state) {
    EvaluateCurve(state, NFCurveKey::InterpolationCubic, RandomTimes());
}
BENCHMARK(CurveCubicRandom)->Unit(benchmark::kMillisecond);

void CurveLinearRandom(benchmark::State& state) {
    EvaluateCurve(state, NFCurveKey::InterpolationLinear, RandomTimes());
}
BENCHMARK(CurveLinearRandom)->Unit(benchmark::kMillisecond);

void VectorLinearRandom(benchmark::State& state) {
    const Keys& keys = SharedKeys();
    const std::vector<std::int64_t>& times = RandomTimes();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::int64_t t : times) {
            // upper_bound finds the first key after t, and the one before it starts the segment.
            // With keys at 0, 10 and 20, t = 10 gives index 2 and lo = 1, while t = 20 gives index
            // 3 and the upper clamp brings lo from 2 back to 1. The clamp to 0 comes before the
            // cast, since a negative difference would turn into a huge unsigned index.
            auto it = std::upper_bound(keys.times.begin(), keys.times.end(), t);
            std::size_t lo =
                std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - keys.times.begin() - 1, 0)),
                         keys.times.size() - 2);
            sum += Lerp(keys, lo, t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(VectorLinearRandom)->Unit(benchmark::kMillisecond);

// ---- Persistence ----

constexpr int storedKeyCount = 1'000'000;

// Writes a file image into memory: the preamble (binary) or first line (ASCII), then the fields.
class ImageFile : public NZynFile {
public:
    // Builds the header in image and lets the callback write the fields into a separate body,
    // which is appended at the end. If the stream cannot be attached, the callback is not run and
    // only the header is returned.
    static Bytes Write(bool binary, const std::function<void(NZynFile&)>& write) {
        Bytes image;
        if (binary) {
            image.assign(ZynFormat::BinaryMagic, ZynFormat::BinaryMagic + ZynFormat::BinaryMagicLength);
            image.push_back(0);
            image.push_back(ZynFormat::PreambleMarker);
            image.push_back(0);
            for (int i = 0; i < 4; ++i) {
                // The version goes out low byte first, whatever the byte order of the machine.
                image.push_back(static_cast<unsigned char>(ZynFormat::Version6 >> (8 * i)));
            }
        } else {
            const char* line = "; ZYN 6.0.0 project file\n";
            image.assign(line, line + std::strlen(line));
        }
        // Declared before the file so that it outlives it: locals are destroyed in reverse order,
        // and the stream attached to the file refers to this buffer.
        Bytes body;
        ImageFile file;
        // The stream is given the header's length because the body begins at that offset in the
        // finished image.
        if (file.AttachWriteStream(new MemoryStream(body, static_cast<int64_t>(image.size())), binary,
                                   false)) {
            write(file);
            // The file is closed before body is copied, so that what closing writes is part of the
            // image.
            file.Close();
        }
        image.insert(image.end(), body.begin(), body.end());
        return image;
    }
};

// Cubic keys: automatic with parameters, user, and weighted user keys in turn.
NFCurve* MakeStoredCurve(int count) {
    NFCurve* curve = NFCurve::Create();
    curve->KeyBulkBegin(count);
    for (int i = 0; i < count; ++i) {
        NFCurveKey& key = curve->KeyAt(i);
        NTime time(static_cast<std::int64_t>(i) * framePeriod);
        float value = static_cast<float>(i % 97) * 0.25f;
        // The kinds alternate by index: key 4 has 4 % 3 = 1, so it gets user tangents, at 4 frame
        // periods with the value 4 * 0.25 = 1.
        switch (i % 3) {
        case 0:
            key.Set(time, value, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, 12.5f, -7.25f);
            break;
        case 1:
            key.Set(time, value, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 1.5f, -0.5f);
            break;
        default:
            key.Set(time, value, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 3.0f, 2.0f,
                    NFCurveKey::WeightedAll, 0.25f, 0.4f);
            break;
        }
    }
    curve->KeyBulkEnd(count);
    return curve;
}

NFCurve& StoredCurve() {
    // Built on first use and kept until the process ends, as the store benchmarks and both curve
    // images share it.
    static NFCurve* curve = MakeStoredCurve(storedKeyCount);
    return *curve;
}

const Bytes& CurveImage(bool binary) {
    // The first call builds both images, whichever is asked for. Index 0 is ASCII and index 1
    // binary, matching the selection below.
    static const Bytes images[2] = {
        ImageFile::Write(false, [](NZynFile& f) { StoredCurve().Store(f, false, true); }),
        ImageFile::Write(true, [](NZynFile& f) { StoredCurve().Store(f, false, true); }),
    };
    return images[binary ? 1 : 0];
}

// The number of values the curve's "Key" field holds.
int KeyValueCount() {
    // Taken from the written image rather than computed from the key count, so the baseline
    // follows whatever the curve really stores. The remainder is asked for before any value is
    // read, so it is the whole field. A failed open or a missing field gives 0.
    static const int count = [] {
        const Bytes& image = CurveImage(true);
        NZynFile file;
        if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr) ||
            !file.FieldReadBegin("Key")) {
            return 0;
        }
        return file.FieldReadGetRemain();
    }();
    return count;
}

const std::vector<double>& PlainDoubles() {
    static const std::vector<double> values = [] {
        std::vector<double> v(static_cast<std::size_t>(KeyValueCount()));
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Multiples of 1/8 from 0 to 126.5, which a double holds exactly; the sequence repeats
            // after 1013 values.
            v[i] = static_cast<double>(i % 1013) * 0.125;
        }
        return v;
    }();
    return values;
}

void WriteDoubles(NZynFile& f) {
    const std::vector<double>& values = PlainDoubles();
    // The field has the same name as the curve's, and RetrieveDoubles looks it up by that name.
    f.FieldWriteBegin("Key");
    f.FieldWriteDoubles(values.data(), values.size());
    f.FieldWriteEnd();
}

const Bytes& DoublesImage(bool binary) {
    static const Bytes images[2] = {ImageFile::Write(false, WriteDoubles),
                                    ImageFile::Write(true, WriteDoubles)};
    return images[binary ? 1 : 0];
}

void StoreCurve(benchmark::State& state, bool binary) {
    NFCurve& curve = StoredCurve();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration builds a whole image, including the header and the final copy of the
        // body. StoreDoubles goes through the same path, so this overhead is on both sides of the
        // comparison.
        Bytes image = ImageFile::Write(binary, [&](NZynFile& f) { curve.Store(f, false, true); });
        bytes = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * storedKeyCount);
}

void StoreDoubles(benchmark::State& state, bool binary) {
    // Called only to fill the cached values before timing starts. Otherwise the first iteration
    // would also pay for building the stored curve and its images, which KeyValueCount needs.
    PlainDoubles();
    for (auto _ : state) {
        Bytes image = ImageFile::Write(binary, WriteDoubles);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["values"] = KeyValueCount();
}

// One curve object receives every read, while the file is opened anew each time, so opening is
// part of the measured time.
void RetrieveCurve(benchmark::State& state, const Bytes& image, int keys) {
    NFCurve curve;
    for (auto _ : state) {
        NZynFile file;
        if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr) ||
            NFCurve::CreateFromFile(file, &curve, false, true) == nullptr) {
            state.SkipWithError("the curve was not read");
            // After SkipWithError the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(curve.KeyGetCount());
    }
    // Shows how many keys the curve holds after the last read, whereas the items processed count
    // the keys in the input. For the half-rejected images the two differ, as rejected keys still
    // cost time.
    state.counters["keys read"] = curve.KeyGetCount();
    state.SetItemsProcessed(state.iterations() * keys);
}

void RetrieveDoubles(benchmark::State& state, bool binary) {
    const Bytes& image = DoublesImage(binary);
    // Sized for the whole field and allocated once, so the loop does not time the allocation.
    std::vector<double> values(static_cast<std::size_t>(KeyValueCount()));
    for (auto _ : state) {
        NZynFile file;
        if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr) ||
            !file.FieldReadBegin("Key")) {
            state.SkipWithError("the values were not read");
            break;
        }
        benchmark::DoNotOptimize(file.FieldReadDoubles(values.data(), values.size()));
        file.FieldReadEnd();
    }
    state.counters["values"] = KeyValueCount();
}

void StoreBinary(benchmark::State& state) {
    StoreCurve(state, true);
}
BENCHMARK(StoreBinary)->Unit(benchmark::kMillisecond);

void StoreBinaryDoublesBaseline(benchmark::State& state) {
    StoreDoubles(state, true);
}
BENCHMARK(StoreBinaryDoublesBaseline)->Unit(benchmark::kMillisecond);

void RetrieveBinary(benchmark::State& state) {
    // The image is an argument, so it is built before RetrieveCurve starts its timed loop.
    RetrieveCurve(state, CurveImage(true), storedKeyCount);
}
BENCHMARK(RetrieveBinary)->Unit(benchmark::kMillisecond);

void RetrieveBinaryDoublesBaseline(benchmark::State& state) {
    RetrieveDoubles(state, true);
}
BENCHMARK(RetrieveBinaryDoublesBaseline)->Unit(benchmark::kMillisecond);

void StoreAscii(benchmark::State& state) {
    StoreCurve(state, false);
}
BENCHMARK(StoreAscii)->Unit(benchmark::kMillisecond);

void StoreAsciiDoublesBaseline(benchmark::State& state) {
    StoreDoubles(state, false);
}
BENCHMARK(StoreAsciiDoublesBaseline)->Unit(benchmark::kMillisecond);

void RetrieveAscii(benchmark::State& state) {
    RetrieveCurve(state, CurveImage(false), storedKeyCount);
}
BENCHMARK(RetrieveAscii)->Unit(benchmark::kMillisecond);

void RetrieveAsciiDoublesBaseline(benchmark::State& state) {
    RetrieveDoubles(state, false);
}
BENCHMARK(RetrieveAsciiDoublesBaseline)->Unit(benchmark::kMillisecond);

// A binary "Key" field whose odd keys repeat the time of the key before them, so that they are rejected.
Bytes HalfRejectedImage(int count) {
    return ImageFile::Write(true, [count](NZynFile& f) {
        f.FieldWriteBegin("Default");
        f.FieldWriteD(0.0);
        f.FieldWriteEnd();
        f.FieldWriteBegin("KeyVer");
        f.FieldWriteI(4004);
        f.FieldWriteEnd();
        f.FieldWriteBegin("KeyCount");
        // The count covers all keys written, including those that will be rejected.
        f.FieldWriteI(count);
        f.FieldWriteEnd();
        f.FieldWriteBegin("Key");
        for (int i = 0; i < count; ++i) {
            // Integer division pairs the keys: 0 and 1 both get time 0, 2 and 3 both get one frame
            // period. Each key takes seven values in the field, the time first.
            f.FieldWriteT(NTime(static_cast<std::int64_t>(i / 2) * framePeriod));
            f.FieldWriteD(static_cast<double>(i % 17));
            f.FieldWriteC('U');
            // Switches every two keys, in step with the time pairs: keys 0 and 1 get 'p', 2 and 3
            // get 's'. Both letters therefore occur among the even keys, which are the ones kept.
            f.FieldWriteC(i % 4 < 2 ? 'p' : 's');
            f.FieldWriteD(5.0);
            f.FieldWriteD(-2.0);
            f.FieldWriteC('n');
        }
        f.FieldWriteEnd();
    });
}

void RetrieveHalfRejected(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    // Static because the library may call this function several times per size while it settles
    // the number of iterations; each image is then built only once, outside the timed loop.
    static Bytes images[2];
    // The threshold only separates the two sizes registered below. Another size would share a slot
    // with one of them and could read an image of the wrong key count, so a new size needs its own
    // slot.
    Bytes& image = images[count > 150'000 ? 1 : 0];
    if (image.empty()) {
        image = HalfRejectedImage(count);
    }
    RetrieveCurve(state, image, count);
}
// Doubling the keys should about double the time; a cost that grew with the square of the count
// would show as a factor of four.
BENCHMARK(RetrieveHalfRejected)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace
