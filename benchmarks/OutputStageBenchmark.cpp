// The output stage per output frame (tone, drive, focus and reverb, stereo, default settings): the
// one-sample stage with juce::Reverb against the chunked stage with VectorReverb, in one run.
#include "OutputStageScenario.h"

#include <benchmark/benchmark.h>

namespace
{
void outputStage(benchmark::State& state)
{
    const auto path = static_cast<OutputStageScenario::Path>(state.range(0));
    OutputStageScenario scenario(path);
    state.SetLabel(path == OutputStageScenario::Path::sampleBySample
                       ? "one sample at a time, juce::Reverb"
                       : std::string("chunked, VectorReverb ") + scenario.vectorReverb.instructionSet() +
                             ", tanh " + VectorMath::instructionSet());
    for (auto _ : state)
        scenario.renderBlock();

    const double frames = static_cast<double>(state.iterations()) * OutputStageScenario::blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(frames / OutputStageScenario::sampleRate, benchmark::Counter::kIsRate);
}

// The reverbs alone over a stereo block of noise: juce::Reverb (0), VectorReverb on the widest
// kernels (1) and on the baseline ones (2).
void reverbAlone(benchmark::State& state)
{
    const bool lanes = state.range(0) != 0;
    juce::Reverb juceReverb;
    VectorReverb vectorReverb(state.range(0) == 2 ? VectorReverb::InstructionSet::baseline
                                                  : VectorReverb::InstructionSet::widest);
    juce::AudioBuffer<float> noise(2, OutputStageScenario::blockSize), buffer(noise);
    juce::Random random(1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < OutputStageScenario::blockSize; ++i)
            noise.setSample(ch, i, random.nextFloat() - 0.5f);
    state.SetLabel(lanes ? std::string("VectorReverb ") + vectorReverb.instructionSet() : "juce::Reverb");
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        buffer.makeCopyOf(noise, true);
        if (lanes)
            vectorReverb.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1),
                                       OutputStageScenario::blockSize);
        else
            juceReverb.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1),
                                     OutputStageScenario::blockSize);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * OutputStageScenario::blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(outputStage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(reverbAlone)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
