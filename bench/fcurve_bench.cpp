// Benchmarks of function-curve evaluation on a 100,000-key curve: 10 million sorted times (the search hint
// keeps the current segment) and 1 million random times (logarithmic search), for cubic automatic and for
// linear keys, against a plain linear interpolation over std::vector with the same keys in the same run (a
// moving cursor for sorted times, std::upper_bound for random times).
#include "animation/fcurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int keyCount = 100'000;
constexpr int sortedCount = 10'000'000;
constexpr int randomCount = 1'000'000;
constexpr std::int64_t framePeriod = NTime::TicksPerSecond / 30;

struct Keys {
    std::vector<std::int64_t> times;
    std::vector<float> values;
};

const Keys& SharedKeys() {
    static const Keys keys = [] {
        Keys k;
        std::mt19937 random(17);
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
        std::uniform_int_distribution<std::int64_t> pick(keys.times.front(), keys.times.back());
        std::vector<std::int64_t> t(randomCount);
        for (std::int64_t& x : t) {
            x = pick(random);
        }
        return t;
    }();
    return times;
}

void EvaluateCurve(benchmark::State& state, int interpolation, const std::vector<std::int64_t>& times) {
    NFCurve* curve = MakeCurve(interpolation);
    for (auto _ : state) {
        int hint = 0;
        double sum = 0.0;
        for (std::int64_t t : times) {
            sum += curve->Evaluate(NTime(t), &hint);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
    NFCurve::Destroy(curve);
}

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

} // namespace
