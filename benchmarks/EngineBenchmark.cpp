// Sixteen held voices of each instrument through the whole block (voices, drone, output stage,
// reverb) at 44.1 kHz in blocks of 256. Reports nanoseconds per voice-sample and the real-time
// factor. The sample-by-sample reference engine runs the same scenarios at default settings, so
// the two are compared in one run. A third set of cases renders every instrument with 0 to 16 voices.
#include "EngineScenario.h"
#include "dsp/VectorMath.h"

#include <benchmark/benchmark.h>

namespace
{
const char* const instrumentNames[] = {"BAGPIPES", "RECORDER", "HARP",  "GUITAR",
                                       "ORGAN",    "HORN",     "CHANT", "RHODES"};

void renderSixteenVoices(benchmark::State& state)
{
    const auto instrument = static_cast<int>(state.range(0));
    const auto setting = static_cast<Setting>(state.range(1));
    const int channels = state.range(2) != 0 ? 2 : 3; // three channels skip the reverb
    const bool reference = state.range(3) != 0;
    EngineScenario scenario(instrument, 16, setting, channels,
                            reference ? CloisterProcessor::RenderPath::sampleBySample
                                      : CloisterProcessor::RenderPath::vectorised);
    state.SetLabel(
        std::string(instrumentNames[instrument]) + " " + nameOf(setting) +
        (channels == 2 ? "" : " no reverb") +
        (reference ? " sample-by-sample reference" : std::string(" ") + VectorMath::instructionSet()));

    for (auto _ : state)
        scenario.renderBlock();

    const double samples = static_cast<double>(state.iterations()) * EngineScenario::blockSize;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(samples * 16, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(samples / EngineScenario::sampleRate, benchmark::Counter::kIsRate);
}

void sixteenVoiceCases(benchmark::internal::Benchmark* b)
{
    for (int instrument = 0; instrument < 8; ++instrument)
        for (int setting : {0, 1, 2})
            b->Args({instrument, setting, 1, 0});
    b->Args({0, 0, 0, 0}); // the same block without the reverb
    for (int instrument : {0, 6, 7})
        b->Args({instrument, 1, 1, 1}); // the reference engine at default settings
}
} // namespace

BENCHMARK(renderSixteenVoices)->Apply(sixteenVoiceCases)->Unit(benchmark::kMicrosecond);

// How the cost of a block grows with the voices: every instrument at default settings, whole block
// with reverb, from no voice (the drone off, so the output stage alone) up to sixteen.
// benchmarks/scaling.sh runs these cases and fits a line through them.
void wholeBlockByVoiceCount(benchmark::State& state)
{
    const auto instrument = static_cast<int>(state.range(0));
    const auto voices = static_cast<int>(state.range(1));
    EngineScenario scenario(instrument, voices, Setting::defaults);
    state.SetLabel(std::string(instrumentNames[instrument]) + " " + std::to_string(voices) + " voices " +
                   VectorMath::instructionSet());

    for (auto _ : state)
        scenario.renderBlock();

    const double blocks = static_cast<double>(state.iterations());
    state.counters["time_per_block"] =
        benchmark::Counter(blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(
        blocks * EngineScenario::blockSize / EngineScenario::sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK(wholeBlockByVoiceCount)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2, 4, 8, 16}})
    ->ArgNames({"instrument", "voices"})
    ->Unit(benchmark::kMicrosecond);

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
