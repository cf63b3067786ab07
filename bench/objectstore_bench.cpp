// Speed of the object store: the "Properties60" blocks of 10,000 objects with 60 properties of mixed types
// written and read, binary and ASCII, then of 20,000 objects and of 10,000 objects with 120 properties (each
// doubling should take at most 2.2 times as long); against a plain fwrite of the same bytes, one read of the
// cached file and a copy of the same values into plain structs. Also RegisterObject + FindObject of 100,000
// and 200,000 tagged names against std::unordered_map. "s/prop" is the time per property.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchfolder.h"
#include "objectmodel/classid.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"

using namespace zyn;

namespace {

std::string BenchPath(const char* name) {
    return ::zynbench::benchFile(name);
}

// Goes through the error_code overload, which reports failure with the largest unsigned value
// instead of throwing. Turning that into 0 means a file that is not there adds nothing to a byte
// total and gives a buffer sized from it no elements.
int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// Runs the two start-up calls once per process, in this order: the static is initialised by the
// first call and later calls find it set. Holders calls it before making its first object, and a
// benchmark that makes no Holders has to call it itself.
void Start() {
    static bool started = [] {
        StartIoLayer();
        EnsureClassRegistry();
        return true;
    }();
    (void)started;
}

// objects holders with properties each, of mixed types in a fixed cycle, set to distinct values.
class Holders {
public:
    // Builds all objects up front, so that the benchmarks can do this before their timed loop. The
    // names count up from "Model::Object0" and the properties are added in ascending p, which
    // makes the content the same for the same two arguments.
    Holders(int objects, int properties) : count(objects), perObject(properties) {
        Start();
        for (int o = 0; o < objects; ++o) {
            NObject* holder = new NObject();
            holder->Construct(nullptr);
            holder->SetName(("Model::Object" + std::to_string(o)).c_str());
            for (int p = 0; p < properties; ++p) {
                Add(holder, p, o);
            }
            holders.push_back(holder);
        }
    }
    // The objects belong to this class and are released with Destroy, not with delete.
    ~Holders() {
        for (NObject* holder : holders) {
            holder->Destroy();
        }
    }
    // A copy would hold the same pointers and destroy each object a second time.
    Holders(const Holders&) = delete;
    Holders& operator=(const Holders&) = delete;

    // The order matters: WriteAll writes the objects in this order, and BM_ReadBlocks relies on it
    // to read each one back into the object it came from.
    std::vector<NObject*> holders;
    int count;
    int perObject;

private:
    // The remainder of p by 10 picks the kind, so 60 properties give six of each kind and 120 give
    // twelve. For o = 3 and p = 12 the remainder is 2: "P12" becomes a double with the value 3 *
    // 0.5 + 12 = 13.5. Remainders 2, 8 and 9 are all doubles, told apart by their data type,
    // creation flags and the animated flag.
    static void Add(NObject* holder, int p, int o) {
        std::string name = "P" + std::to_string(p);
        double value = o * 0.5 + p;
        NProperty* property = nullptr;
        switch (p % 10) {
        case 0:
            property = holder->CreateProperty(name.c_str(), ValueTypeInt, nullptr, false, false, nullptr);
            property->SetFromInt(o + p);
            break;
        case 1:
            property = holder->CreateProperty(name.c_str(), ValueTypeBool, nullptr, false, false, nullptr);
            property->SetFromInt(p & 1);
            break;
        case 2:
            property = holder->CreateProperty(name.c_str(), ValueTypeDouble, nullptr, false, false, nullptr);
            property->SetFromDouble(value);
            break;
        case 3:
            property = holder->CreateProperty(name.c_str(), ValueTypeEnum, nullptr, false, false, nullptr);
            property->SetFromInt(2);
            break;
        case 4: {
            property = holder->CreateProperty(name.c_str(), ValueTypeTime, nullptr, false, false, nullptr);
            // Object and property numbers do not run into each other while p stays below 1000; the
            // largest p used here is 119. Object 7 with p = 14 gets 7014.
            NTime time(static_cast<int64_t>(o) * 1000 + p);
            property->SetValue(&time, nullptr, NTime(0));
            break;
        }
        case 5:
            property = holder->CreateProperty(name.c_str(), ValueTypeString, nullptr, false, false, nullptr);
            property->SetValueText("a short text");
            break;
        case 6: {
            property =
                holder->CreateProperty(name.c_str(), ValueTypeVector3D,
                                       GetStandardDataType(DataTypeLclTranslation), true, false, nullptr);
            // The call passes no length with the pointer, so the array must be at least as long as
            // what SetValue reads for the value type.
            double vector[4] = {value, -value, value * 2, 1.0};
            property->SetValue(vector, nullptr, NTime(0));
            break;
        }
        case 7: {
            property =
                holder->CreateProperty(name.c_str(), ValueTypeColorRGB, nullptr, false, false, nullptr);
            double color[4] = {0.25, 0.5, 0.75, 1.0};
            property->SetValue(color, nullptr, NTime(0));
            break;
        }
        case 8:
            property = holder->CreateProperty(name.c_str(), ValueTypeDouble,
                                              GetStandardDataType(DataTypeNumber), true, false, nullptr);
            property->SetFromDouble(value);
            property->SetFlag(PropertyFlagAnimated, true);
            break;
        // As p is never negative, only remainder 9 arrives here.
        default:
            property = holder->CreateProperty(name.c_str(), ValueTypeDouble, nullptr, false, true, nullptr);
            property->SetFromDouble(value);
            break;
        }
    }
};

// Writes one "Model" object for each holder, with its properties between the begin and end calls.
// A failure marks the benchmark as skipped and returns to the caller, which gets no result value.
void WriteAll(Holders& holders, const std::string& path, bool binary, benchmark::State& state) {
    NZynObjectStore store;
    if (!store.CreateExact(NString(path.c_str()), binary, false, nullptr)) {
        state.SkipWithError("cannot create the file");
        return;
    }
    for (NObject* holder : holders.holders) {
        store.FieldWriteObjectBegin("Model", holder->GetName(), "Mesh");
        store.WriteObjectProperties(holder);
        store.FieldWriteObjectEnd();
    }
    // The calls in the loop above are not checked one by one, so the result of Close is what tells
    // whether the file was written.
    if (!store.Close()) {
        state.SkipWithError("the file was not written");
    }
}

// The two figures count differently: bytes is the total over all iterations, while the property
// count is for one iteration and the library multiplies it. The inverted rate is time divided by
// properties: 10,000 objects with 60 properties are 600,000, so an iteration of 0.3 s shows as 500
// ns.
void SetCounters(benchmark::State& state, const Holders& holders, int64_t bytes) {
    state.SetBytesProcessed(bytes);
    state.counters["s/prop"] =
        benchmark::Counter(static_cast<double>(holders.count) * holders.perObject,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The arguments are objects, properties and, when not zero, binary. Building the objects is
// untimed; creating the store, writing and closing it are timed.
void BM_WriteBlocks(benchmark::State& state) {
    Holders holders(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool binary = state.range(2) != 0;
    std::string path = BenchPath("zyn_bench_objectstore.zyn");
    int64_t bytes = 0;
    for (auto _ : state) {
        WriteAll(holders, path, binary, state);
        bytes += FileSize(path);
    }
    SetCounters(state, holders, bytes);
}

void BM_ReadBlocks(benchmark::State& state) {
    Holders holders(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool binary = state.range(2) != 0;
    std::string path = BenchPath("zyn_bench_objectstore_read.zyn");
    // Written once, before the loop, from the same objects that are read into later. The
    // properties therefore exist already with matching types, and the timed part creates no
    // objects.
    WriteAll(holders, path, binary, state);
    int64_t bytes = 0;
    for (auto _ : state) {
        NZynObjectStore store;
        if (!store.OpenExact(NString(path.c_str()), false, true, nullptr)) {
            state.SkipWithError("cannot open the file");
            break;
        }
        for (NObject* holder : holders.holders) {
            // Called once per holder, each call expecting the next "Model" in the file.
            if (!store.FieldReadBegin("Model")) {
                state.SkipWithError("an object is missing");
                break;
            }
            // The block is closed before the field that contains it. An object without a block
            // keeps its values, and its field is still closed.
            if (store.FieldReadBlockBegin()) {
                store.ReadObjectProperties(holder);
                store.FieldReadBlockEnd();
            }
            store.FieldReadEnd();
        }
        bytes += FileSize(path);
    }
    SetCounters(state, holders, bytes);
}

// Baselines: the file's bytes written with one fwrite, read with one fread, and the property values copied
// into plain structs (every value as a double, the vector kinds as four).
void BM_BaselineFwrite(benchmark::State& state) {
    Holders holders(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::string path = BenchPath("zyn_bench_objectstore_base.zyn");
    // The store makes its file first, untimed, to give the size that the baseline uses.
    WriteAll(holders, path, state.range(2) != 0, state);
    std::vector<char> image(static_cast<size_t>(FileSize(path)));
    // A path of its own, so that the store's file is not overwritten.
    std::string copy = BenchPath("zyn_bench_objectstore_copy.zyn");
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* out = std::fopen(copy.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
        bytes += static_cast<int64_t>(image.size());
    }
    SetCounters(state, holders, bytes);
}

void BM_BaselineFread(benchmark::State& state) {
    Holders holders(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::string path = BenchPath("zyn_bench_objectstore_base.zyn");
    // Written again here instead of relying on the fwrite baseline, so that this benchmark also
    // works when run alone.
    WriteAll(holders, path, state.range(2) != 0, state);
    std::vector<char> image(static_cast<size_t>(FileSize(path)));
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(image.data(), 1, image.size(), in);
        std::fclose(in);
        benchmark::DoNotOptimize(got);
        bytes += static_cast<int64_t>(image.size());
    }
    SetCounters(state, holders, bytes);
}

// Every property takes four doubles here whatever its type: 32 bytes, or 19.2 MB for 600,000
// properties.
struct PlainValue {
    double components[4];
};

void BM_BaselineStructs(benchmark::State& state) {
    int objects = static_cast<int>(state.range(0));
    int properties = static_cast<int>(state.range(1));
    std::vector<PlainValue> source(static_cast<size_t>(objects) * properties);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = PlainValue{{static_cast<double>(i), 1.0, 2.0, 3.0}};
    }
    std::vector<PlainValue> target(source.size());
    for (auto _ : state) {
        for (size_t i = 0; i < source.size(); ++i) {
            target[i] = source[i];
        }
        benchmark::ClobberMemory();
    }
    state.counters["s/prop"] =
        benchmark::Counter(static_cast<double>(source.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Six rows, three for each format. The second row doubles the objects and the third the
// properties, so both have 1,200,000 properties against 600,000 in the first and can be compared
// with it directly.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int binary : {1, 0}) {
        b->Args({10000, 60, binary});
        b->Args({20000, 60, binary});
        b->Args({10000, 120, binary});
    }
    // Real time is used because CPU time leaves out the time spent waiting for the disk.
    b->ArgNames({"objects", "props", "binary"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_WriteBlocks)->Apply(Sizes);
BENCHMARK(BM_ReadBlocks)->Apply(Sizes);
BENCHMARK(BM_BaselineFwrite)->Apply(Sizes);
BENCHMARK(BM_BaselineFread)->Apply(Sizes);
// A copy of doubles has no binary or ASCII form, so each size runs once.
BENCHMARK(BM_BaselineStructs)
    ->Args({10000, 60, 1})
    ->Args({20000, 60, 1})
    ->Args({10000, 120, 1})
    ->ArgNames({"objects", "props", "binary"})
    ->Unit(benchmark::kMillisecond);

std::vector<std::string> TaggedNames(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Since 7919 shares no factor with 100,000 or 200,000, each number below count appears
        // exactly once, in scattered order: i = 13 gives 102,947 % 100,000 and so
        // "Model::Object2947&113&". The product must fit an int, which holds for i up to 271,181.
        // The tag stays at three digits, 100 to 999, and BM_BaselineUnorderedMap depends on that.
        names.push_back("Model::Object" + std::to_string(i * 7919 % count) + "&" +
                        std::to_string(100 + i % 900) + "&");
    }
    return names;
}

void BM_RegisterAndFind(benchmark::State& state) {
    Start();
    std::vector<std::string> names = TaggedNames(static_cast<int>(state.range(0)));
    std::vector<int> objects(names.size());
    for (auto _ : state) {
        // A fresh store for each iteration, so names registered in the previous one are not met
        // again.
        NZynObjectStore store;
        for (size_t i = 0; i < names.size(); ++i) {
            store.RegisterObject(names[i].c_str(), static_cast<void*>(&objects[i]));
        }
        size_t found = 0;
        for (const std::string& name : names) {
            found += store.FindObject(name.c_str()) != nullptr ? 1 : 0;
        }
        // Counts answers that are not null; it does not compare them with the registered pointer.
        if (found != names.size()) {
            state.SkipWithError("a name was not found");
        }
    }
    // One item is a name, covering both its registration and its lookup.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

void BM_BaselineUnorderedMap(benchmark::State& state) {
    std::vector<std::string> names = TaggedNames(static_cast<int>(state.range(0)));
    std::vector<int> objects(names.size());
    for (auto _ : state) {
        std::unordered_map<std::string, void*> map;
        for (size_t i = 0; i < names.size(); ++i) {
            // Cuts off the five characters of the tag, so "Model::Object7919&101&" is stored as
            // "Model::Object7919". The lookup below must cut the same length to find it.
            map.emplace(names[i].substr(0, names[i].size() - 5), &objects[i]);
        }
        size_t found = 0;
        for (const std::string& name : names) {
            found += map.count(name.substr(0, name.size() - 5));
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

BENCHMARK(BM_RegisterAndFind)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineUnorderedMap)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
