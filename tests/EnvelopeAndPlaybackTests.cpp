#include "dsp/Envelope.h"
#include "dsp/OutputStage.h"
#include "dsp/SampledPlayback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Samples until the level first reaches 1 (attack) or is freed (release), counting from the first step.
int attackSamples(float attackSeconds)
{
    const auto steps = envelopeSteps(attackSeconds, 0.3f, 44100.0);
    float level = 0.0f;
    for (int n = 1;; ++n)
    {
        advanceEnvelope(level, false, steps);
        if (level >= 1.0f)
            return n;
    }
}

int releaseSamples(float releaseSeconds, float from = 1.0f)
{
    const auto steps = envelopeSteps(0.01f, releaseSeconds, 44100.0);
    float level = from;
    for (int n = 1;; ++n)
        if (!advanceEnvelope(level, true, steps))
            return n;
}

float twoPiOver(int period)
{
    return 6.2831853f / static_cast<float>(period);
}

std::vector<float> ramp(int length)
{
    std::vector<float> frames(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        frames[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return frames;
}
} // namespace

TEST(Envelope, ReachesFullLevelOnTheCountedSample)
{
    const std::pair<float, int> cases[] = {{0.001f, 45}, {0.01f, 441}, {1.0f, 44123}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(attackSamples(seconds), expected) << seconds;
}

TEST(Envelope, ReleaseFromFullFreesOnTheCountedSample)
{
    const std::pair<float, int> cases[] = {{0.01f, 441}, {0.3f, 13232}, {3.0f, 132166}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(releaseSamples(seconds), expected) << seconds;
}

TEST(Envelope, ReleaseDuringAttackTakesProportionallyLess)
{
    const int full = releaseSamples(0.3f, 1.0f);
    const int half = releaseSamples(0.3f, 0.5f);
    EXPECT_NEAR(half, full / 2, 2);
}

TEST(Envelope, StepsUseTheRateAsAFloat)
{
    const auto steps = envelopeSteps(0.01f, 0.3f, 48000.0);
    EXPECT_EQ(steps.attack, 1.0f / (0.01f * 48000.0f));
    EXPECT_EQ(steps.release, 1.0f / (0.3f * 48000.0f));
}

TEST(LoopRegion, CrossfadeIsATenthOfASecondButNeverMoreThanHalfTheLoop)
{
    struct Case
    {
        int length;
        double rate;
        int loopStart, crossfade;
    };
    const Case cases[] = {
        {176400, 44100.0, 123480, 4410},
        {29397, 44100.0, 20577, 4410},
        {29396, 44100.0, 20577, 4409},
        {176400, 48000.0, 123480, 4800},
        {100, 44100.0, 70, 15},
        {10, 44100.0, 7, 1},
        {1, 44100.0, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto loop = loopRegionFor(c.length, c.rate);
        EXPECT_EQ(loop.loopStart, c.loopStart) << c.length;
        EXPECT_EQ(loop.crossfadeLength, c.crossfade) << c.length;
    }
}

TEST(SampledPlayback, RootNotePlaysTheFramesUnchangedUntilTheCrossfade)
{
    const auto frames = ramp(100);
    const auto loop = loopRegionFor(100, 44100.0); // loop start 70, crossfade 15
    double position = 0.0;
    for (int i = 0; i < 100 - 15; ++i)
        ASSERT_EQ(readSampled(frames.data(), loop, position, 1.0), frames[static_cast<size_t>(i)]) << i;
}

TEST(SampledPlayback, TailFadesIntoTheFramesBeforeTheLoopStartThenResumesThere)
{
    const auto frames = ramp(100);
    const auto loop = loopRegionFor(100, 44100.0);
    double position = 85.0;
    // With R frames remaining, frame 70 - R comes in with weight 1 - R / 15.
    for (int remaining = 15; remaining >= 1; --remaining)
    {
        const float g = static_cast<float>(remaining) / 15.0f;
        const float tail = frames[static_cast<size_t>(100 - remaining)];
        const float incoming = frames[static_cast<size_t>(70 - remaining)];
        EXPECT_FLOAT_EQ(readSampled(frames.data(), loop, position, 1.0), tail * g + incoming * (1.0f - g))
            << remaining;
    }
    EXPECT_EQ(readSampled(frames.data(), loop, position, 1.0), frames[70]);
    EXPECT_EQ(position, 71.0);
}

// A recording whose tail repeats the stretch before its loop start (as ours are made; here a
// tone whose period divides the loop) loops without a jump: each step is an ordinary step.
TEST(SampledPlayback, ABakedLoopWrapsWithoutAJump)
{
    const int length = 1000, period = 60;
    std::vector<float> frames(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        frames[static_cast<size_t>(i)] = std::sin(twoPiOver(period) * static_cast<float>(i));
    const LoopRegion loop{length, 7 * length / 10, 100};

    double position = 0.0;
    float previous = readSampled(frames.data(), loop, position, 1.0);
    float largestStep = 0.0f;
    for (int i = 1; i < 3 * length; ++i)
    {
        const float value = readSampled(frames.data(), loop, position, 1.0);
        largestStep = std::max(largestStep, std::abs(value - previous));
        previous = value;
    }
    EXPECT_LE(largestStep, twoPiOver(period) * 1.0001f); // the tone's own largest step
}

TEST(SampledPlayback, OvershootPastTheEndRestartsExactlyAtTheLoopStart)
{
    const auto frames = ramp(100);
    const auto loop = loopRegionFor(100, 44100.0);
    double position = 104.75;
    EXPECT_EQ(readSampled(frames.data(), loop, position, 2.5), frames[70]);
    EXPECT_EQ(position, 72.5);
}

TEST(SampledPlayback, LastFrameInterpolatesTowardsTheFirst)
{
    const std::vector<float> frames{10.0f, 0.0f, 0.0f, 0.0f, 20.0f};
    const auto loop = loopRegionFor(5, 44100.0); // crossfade 1: never applies, the wrap comes first
    double position = 4.25;
    EXPECT_FLOAT_EQ(readSampled(frames.data(), loop, position, 1.0), 20.0f + (10.0f - 20.0f) * 0.25f);
}

TEST(SampledPlayback, TinyRecordingsLoopWithoutCrossfadeAndStayInside)
{
    for (int length = 1; length <= 10; ++length)
    {
        const auto frames = ramp(length);
        const auto loop = loopRegionFor(length, 44100.0);
        double position = 0.0;
        for (int i = 0; i < 200; ++i)
        {
            const float value = readSampled(frames.data(), loop, position, 0.7 + 0.3 * (i % 5));
            ASSERT_GE(value, 1.0f);
            ASSERT_LE(value, static_cast<float>(length));
        }
    }
}

TEST(OutputStage, DefaultsGiveTheirToneAndDrive)
{
    const auto stage = OutputStage::forBlock(70.0f / 100.0f, 80.0f / 100.0f, false, false);
    EXPECT_FLOAT_EQ(stage.toneCoefficient, 0.715f);
    EXPECT_FLOAT_EQ(stage.drive, 1.04f);
    EXPECT_EQ(stage.focusTarget, 1.0f);
}

TEST(OutputStage, FullBrightnessIsTanhOfTheDrivenMix)
{
    const auto stage = OutputStage::forBlock(1.0f, 0.5f, false, true);
    float tone = 0.0f, focus = 1.0f;
    for (float mix : {0.1f, -0.4f, 0.9f, 2.5f})
        EXPECT_NEAR(stage.process(mix, tone, focus), std::tanh(0.65 * mix) * 0.92, 1e-6) << mix;
}

TEST(OutputStage, VolumeZeroIsExactSilence)
{
    const auto stage = OutputStage::forBlock(0.7f, 0.0f, false, true);
    float tone = 0.0f, focus = 1.0f;
    for (float mix : {0.1f, -0.4f, 0.9f})
        EXPECT_EQ(stage.process(mix, tone, focus), 0.0f);
}

TEST(OutputStage, FocusGateClosesAThousandthOfTheWayPerSample)
{
    const auto stage = OutputStage::forBlock(1.0f, 1.0f, true, false);
    EXPECT_EQ(stage.focusTarget, 0.0f);
    float tone = 0.0f, focus = 1.0f;
    for (int n = 1; n <= 3000; ++n)
    {
        stage.process(0.5f, tone, focus);
        if (n == 1 || n == 1000 || n == 3000)
        {
            EXPECT_NEAR(focus, std::pow(0.999, n), 1e-4) << n;
        }
    }
    // Open again: the gain climbs back with the same slope.
    const auto open = OutputStage::forBlock(1.0f, 1.0f, true, true);
    const float closed = focus;
    open.process(0.5f, tone, focus);
    EXPECT_NEAR(focus, closed + (1.0f - closed) * 0.001f, 1e-7);
}

TEST(OutputStage, DarkestToneStillPassesFivePercentPerSample)
{
    const auto stage = OutputStage::forBlock(0.0f, 1.0f, false, true);
    EXPECT_FLOAT_EQ(stage.toneCoefficient, 0.05f);
    float tone = 0.0f, focus = 1.0f;
    stage.process(1.0f, tone, focus);
    EXPECT_FLOAT_EQ(tone, 0.05f);
}
