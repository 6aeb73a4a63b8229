// Sixteen held voices of each instrument through the whole block (voices, drone, output stage,
// reverb) at 44.1 kHz in blocks of 256. Reports nanoseconds per voice-sample and the real-time factor.
#include "EngineScenario.h"

#include <benchmark/benchmark.h>

namespace
{
const char* const instrumentNames[] = {"BAGPIPES", "RECORDER", "HARP", "GUITAR",
                                       "ORGAN",    "HORN",     "CHANT", "RHODES"};

void renderSixteenVoices(benchmark::State& state)
{
    const auto instrument = static_cast<int>(state.range(0));
    const bool expressive = state.range(1) != 0;
    const int channels = state.range(2) != 0 ? 2 : 3; // three channels skip the reverb
    EngineScenario scenario(instrument, 16, expressive, channels);
    state.SetLabel(std::string(instrumentNames[instrument]) + (expressive ? " drift+wheel" : " plain") +
                   (channels == 2 ? "" : " no reverb"));

    for (auto _ : state)
        scenario.renderBlock();

    const double samples = static_cast<double>(state.iterations()) * EngineScenario::blockSize;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(samples * 16, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(samples / EngineScenario::sampleRate,
                                                           benchmark::Counter::kIsRate);
}

void sixteenVoiceCases(benchmark::internal::Benchmark* b)
{
    for (int instrument = 0; instrument < 8; ++instrument)
        for (int expressive : {0, 1})
            b->Args({instrument, expressive, 1});
    b->Args({0, 0, 0}); // the same block without the reverb
}
} // namespace

BENCHMARK(renderSixteenVoices)->Apply(sixteenVoiceCases)->Unit(benchmark::kMicrosecond);

// Decoding the whole embedded library happens once, when the processor is constructed.
static void constructProcessor(benchmark::State& state)
{
    for (auto _ : state)
    {
        CloisterProcessor processor;
        benchmark::DoNotOptimize(&processor);
    }
}
BENCHMARK(constructProcessor)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
