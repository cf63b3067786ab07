// Memory and time of the object model's property holders against a plain struct in the same run: bytes per
// declared unconnected property and per holder (heap and object, from mallinfo2, plus the handle slots the
// plugs took), construct and destroy 10,000 and 20,000 holders of 50 double properties bound to getters and
// setters, and read and write every property through its handle (on a holder class whose handles know what
// it keeps, with bound and with unbound properties, and on a subclass without a class id, which takes the
// general path). The baseline is a struct of 50 doubles with a std::function getter and setter for each.
#include "objectmodel/object.h"
#include "objectmodel/plug.h"
#include "objectmodel/plugreference.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

constexpr int propertyCount = 50;
constexpr int memoryHolders = 2'000;
constexpr int accessHolders = 200;

// "P0" .. "P49": static texts, as a holder's declarations use.
const char* PropertyName(int index) {
    static char names[propertyCount][8];
    static const bool filled = [] {
        for (int i = 0; i < propertyCount; ++i) {
            std::snprintf(names[i], sizeof(names[i]), "P%d", i);
        }
        return true;
    }();
    (void)filled;
    return names[index];
}

// A holder that declares N double properties, each bound to its own getter and setter (or, with Bound
// false, each keeping its value itself, as most of a node's properties do). Like the scene's holders it is a
// class with a class id of its own, so that its handles know which functions it keeps.
template <int N, bool Bound = true> class DoubleHolder : public NZynPropertyHandler {
public:
    static int classIdIndex;
    static NClassIdRecord classIdRecord;
    NClassIdRecord* GetClassIdRecord() const override { return &classIdRecord; }

    DoubleHolder() { DeclareAll(std::make_integer_sequence<int, N>()); }

    template <int I> double GetValue() { return values[I]; }
    template <int I> void SetValue(double value) { values[I] = value; }

    NTypedProperty<double> properties[N];
    double values[N] = {};

private:
    template <int... I> void DeclareAll(std::integer_sequence<int, I...>) {
        if constexpr (Bound) {
            (properties[I].Declare(this, PropertyName(I), &DoubleHolder::template GetValue<I>,
                                   &DoubleHolder::template SetValue<I>),
             ...);
        } else {
            (properties[I].Declare(this, PropertyName(I)), ...);
        }
    }
};

template <int N, bool Bound> int DoubleHolder<N, Bound>::classIdIndex = 0;
template <int N, bool Bound>
NClassIdRecord DoubleHolder<N, Bound>::classIdRecord{
    &classIdIndex, &NZynPropertyHandler::classIdRecord,   "DoubleHolder",
    nullptr,       &typeid(DoubleHolder), KeptFunctionsOf<DoubleHolder>()};

// The same holder as a subclass without a class id of its own: its handles cannot tell what it keeps and
// take the general path (virtual accessors, both value events, the virtual notification).
class PlainSubclassHolder : public DoubleHolder<propertyCount> {};

// The same holder without its properties: what the properties add is the difference.
class ValuesHolder : public NZynPropertyHandler {
public:
    double values[propertyCount] = {};
};

template <int N> DoubleHolder<N>* NewHolder() {
    auto* holder = new DoubleHolder<N>;
    holder->Construct(nullptr);
    return holder;
}

// The baseline: the same values behind type-erased accessors, one getter and one setter function for each
// value as the holder has.
struct PlainHolder {
    PlainHolder() { BindAll(std::make_integer_sequence<int, propertyCount>()); }
    double values[propertyCount] = {};
    std::function<double()> getters[propertyCount];
    std::function<void(double)> setters[propertyCount];

private:
    template <int... I> void BindAll(std::integer_sequence<int, I...>) {
        ((
             getters[I] = [this] { return values[I]; },
             setters[I] = [this](double value) { values[I] = value; }),
         ...);
    }
};

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// Heap bytes per holder while count holders are alive, plus the handle slots they took (a plug takes one
// when first referred to); the slots come from a warmed pool, so the heap figure holds only the holders and
// what they allocate.
template <class Make, class Free> double HeapPerHolder(int count, Make make, Free release) {
    std::vector<decltype(make())> holders;
    holders.reserve(static_cast<std::size_t>(count));
    const int slotsBefore = GetPlugHandlePoolInfo().usedSlots;
    const std::size_t before = HeapInUse();
    for (int i = 0; i < count; ++i) {
        holders.push_back(make());
    }
    const std::size_t after = HeapInUse();
    const int slots = GetPlugHandlePoolInfo().usedSlots - slotsBefore;
    for (auto* holder : holders) {
        release(holder);
    }
    return (static_cast<double>(after - before) + static_cast<double>(slots) * sizeof(NPlugHandleSlot)) / count;
}

// Grows the handle pool to a slot for every plug of the holders measured, so that slots taken while they are
// measured come from blocks there already.
void WarmHandlePool() {
    std::vector<NPlug*> plugs;
    for (int i = 0; i < memoryHolders * (propertyCount + 1); ++i) {
        plugs.push_back(new NPlug);
        benchmark::DoNotOptimize(NPlugReference(plugs.back()).GetSlot());
    }
    for (NPlug* plug : plugs) {
        plug->Destroy();
    }
}

void Sizes(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
    state.counters["NPlug"] = sizeof(NPlug);
    state.counters["NObject"] = sizeof(NObject);
    state.counters["NProperty"] = sizeof(NProperty);
    state.counters["NTypedProperty<double>"] = sizeof(NTypedProperty<double>);
    state.counters["NZynPropertyHandler"] = sizeof(NZynPropertyHandler);
    state.counters["NPlugHandleSlot"] = sizeof(NPlugHandleSlot);
    state.counters["NZynProperty"] = sizeof(NZynProperty);
}
BENCHMARK(Sizes)->Iterations(1);

// Bytes of a holder of 50 properties and of the same holder without them (heap including the objects, plus
// the handle slots taken); per property is the difference over 50.
void HolderMemory(benchmark::State& state) {
    WarmHandlePool();
    double full = 0;
    double empty = 0;
    double plain = 0;
    for (auto _ : state) {
        full = HeapPerHolder(
            memoryHolders, [] { return NewHolder<propertyCount>(); },
            [](NPlug* holder) { holder->Destroy(); });
        empty = HeapPerHolder(
            memoryHolders,
            [] {
                auto* holder = new ValuesHolder;
                holder->Construct(nullptr);
                return holder;
            },
            [](NPlug* holder) { holder->Destroy(); });
        plain = HeapPerHolder(
            memoryHolders, [] { return new PlainHolder; }, [](PlainHolder* holder) { delete holder; });
    }
    state.counters["holder50_bytes"] = full;
    state.counters["holder_without_properties_bytes"] = empty;
    state.counters["property_bytes"] = (full - empty) / propertyCount;
    state.counters["plain50_bytes"] = plain;
}
BENCHMARK(HolderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each run is preceded by one untimed round, so that both sides are measured with a warmed heap (and the
// holders with a handle pool that has grown to the count).
// Bytes of a plain object without connections, and of one with a name (as a node has) whose full name was
// asked for; heap including the object, plus a handle slot if it took one.
void ObjectMemory(benchmark::State& state) {
    WarmHandlePool();
    double bare = 0;
    double named = 0;
    for (auto _ : state) {
        bare = HeapPerHolder(
            memoryHolders,
            [] {
                auto* object = new NObject;
                object->Construct(nullptr);
                return object;
            },
            [](NPlug* object) { object->Destroy(); });
        int serial = 0;
        named = HeapPerHolder(
            memoryHolders,
            [&serial] {
                auto* object = new NObject;
                object->Construct(nullptr);
                char name[32];
                std::snprintf(name, sizeof(name), "Node %d", serial++);
                object->SetName(name);
                benchmark::DoNotOptimize(object->GetFullName());
                return object;
            },
            [](NPlug* object) { object->Destroy(); });
    }
    state.counters["object_bytes"] = bare;
    state.counters["named_object_bytes"] = named;
}
BENCHMARK(ObjectMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void HolderConstructDestroy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<DoubleHolder<propertyCount>*> holders(static_cast<std::size_t>(count));
    const auto round = [&holders] {
        for (auto*& holder : holders) {
            holder = NewHolder<propertyCount>();
        }
        benchmark::DoNotOptimize(holders.data());
        for (auto* holder : holders) {
            holder->Destroy();
        }
        benchmark::ClobberMemory();
    };
    round();
    for (auto _ : state) {
        round();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(HolderConstructDestroy)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void PlainConstructDestroy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<PlainHolder*> holders(static_cast<std::size_t>(count));
    const auto round = [&holders] {
        for (auto*& holder : holders) {
            holder = new PlainHolder;
        }
        benchmark::DoNotOptimize(holders.data());
        for (auto* holder : holders) {
            delete holder;
        }
        benchmark::ClobberMemory();
    };
    round();
    for (auto _ : state) {
        round();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(PlainConstructDestroy)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Reads every property through its handle and writes it back raised by one.
template <class Holder> void ReadWriteThroughHandles(benchmark::State& state) {
    std::vector<Holder*> holders;
    // Handles side by side, as the scene classes keep them.
    std::deque<NZynProperty> handles;
    for (int h = 0; h < accessHolders; ++h) {
        auto* holder = new Holder;
        holder->Construct(nullptr);
        holders.push_back(holder);
        for (int i = 0; i < propertyCount; ++i) {
            handles.emplace_back(nullptr, &holder->properties[i]);
            handles.back().SetOwner(holder);
        }
    }
    for (auto _ : state) {
        for (NZynProperty& handle : handles) {
            double value = 0;
            handle.Get(value);
            handle.Set(value + 1.0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(handles.size()));
    handles.clear();
    for (auto* holder : holders) {
        holder->Destroy();
    }
}

void HandleReadWrite(benchmark::State& state) {
    ReadWriteThroughHandles<DoubleHolder<propertyCount>>(state);
}
BENCHMARK(HandleReadWrite);

void HandleReadWriteUnbound(benchmark::State& state) {
    ReadWriteThroughHandles<DoubleHolder<propertyCount, false>>(state);
}
BENCHMARK(HandleReadWriteUnbound);

void HandleReadWriteGeneralPath(benchmark::State& state) {
    ReadWriteThroughHandles<PlainSubclassHolder>(state);
}
BENCHMARK(HandleReadWriteGeneralPath);

// The same through the typed properties themselves, without handles: what the handle adds is the difference.
void PropertyReadWrite(benchmark::State& state) {
    std::vector<DoubleHolder<propertyCount>*> holders;
    for (int h = 0; h < accessHolders; ++h) {
        holders.push_back(NewHolder<propertyCount>());
    }
    for (auto _ : state) {
        for (auto* holder : holders) {
            for (NTypedProperty<double>& property : holder->properties) {
                property.Set(property.Get() + 1.0);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * accessHolders * propertyCount);
    for (auto* holder : holders) {
        holder->Destroy();
    }
}
BENCHMARK(PropertyReadWrite);

void PlainReadWrite(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainHolder>> holders;
    for (int h = 0; h < accessHolders; ++h) {
        holders.push_back(std::make_unique<PlainHolder>());
    }
    for (auto _ : state) {
        for (const auto& holder : holders) {
            for (int i = 0; i < propertyCount; ++i) {
                const double value = holder->getters[i]();
                holder->setters[i](value + 1.0);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * accessHolders * propertyCount);
}
BENCHMARK(PlainReadWrite);

} // namespace
