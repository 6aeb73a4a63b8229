#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The drone alone, from the two recordings, at frame `i` of its loop (no wobble at drift 0).
double droneAt(const CloisterProcessor& processor, int i, double volume)
{
    const auto& low = ProcessorProbe::droneLow(processor).buffer;
    const auto& high = ProcessorProbe::droneHigh(processor).buffer;
    const double a = low.getSample(0, i % low.getNumSamples());
    const double b = high.getSample(0, i % high.getNumSamples());
    return volume * (0.5 * b + 0.5 * a);
}

double mixBehind(float out)
{
    return std::atanh(out / 0.92) / 1.04;
}
} // namespace

TEST(Drone, SoundsUnderBagpipesWithNoKeyHeld)
{
    Engine engine;
    engine.plain();
    engine.set("droneOn", 1.0f);
    const auto out = engine.run(4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR(mixBehind(out.getSample(0, i)), droneAt(engine.processor, i, 0.5), 1e-5) << i;
    EXPECT_EQ(ProcessorProbe::dronePosition(engine.processor), 4096.0);
}

TEST(Drone, LoopsEveryLowDroneLength)
{
    Engine engine;
    engine.set("droneOn", 1.0f);
    for (int done = 0; done < 106512; done += 4096)
        engine.run(std::min(4096, 106512 - done));
    EXPECT_EQ(ProcessorProbe::dronePosition(engine.processor), 0.0);
}

TEST(Drone, OnlyUnderBagpipesAndItResumesWhereItStopped)
{
    Engine engine;
    engine.plain();
    engine.set("droneOn", 1.0f);
    engine.run(1000);
    engine.set("instrument", CloisterProcessor::harp);
    const auto silent = engine.run(500);
    EXPECT_EQ(silent.getMagnitude(0, 500), 0.0f);
    EXPECT_EQ(ProcessorProbe::dronePosition(engine.processor), 1000.0);

    engine.set("instrument", CloisterProcessor::bagpipes);
    const auto resumed = engine.run(10);
    EXPECT_NEAR(mixBehind(resumed.getSample(0, 0)), droneAt(engine.processor, 1000, 0.5), 1e-5);
}

TEST(Drone, SwitchedOffItIsSilentAndPaused)
{
    Engine engine;
    engine.run(300);
    EXPECT_EQ(ProcessorProbe::dronePosition(engine.processor), 0.0);
}

TEST(Drone, AtVolumeZeroAddsExactlyNothingButKeepsMoving)
{
    Engine engine;
    engine.set("droneOn", 1.0f);
    engine.set("droneVol", 0.0f);
    const auto out = engine.run(777);
    EXPECT_EQ(out.getMagnitude(0, 777), 0.0f);
    EXPECT_EQ(ProcessorProbe::dronePosition(engine.processor), 777.0);
}

TEST(Drone, DriftWobblesItsLevelByAtMostTwoTenthsOfAPercent)
{
    Engine engine;
    engine.plain();
    engine.set("droneOn", 1.0f);
    engine.set("drift", 100.0f);
    const auto out = engine.run(20000);
    for (int i = 0; i < 20000; i += 97)
    {
        const double expected = droneAt(engine.processor, i, 0.5);
        const double wobble = 1.0 + std::sin(i * 0.0001) * 0.002;
        ASSERT_NEAR(mixBehind(out.getSample(0, i)), expected * wobble, 1e-5) << i;
    }
}

TEST(Drone, IsDividedTogetherWithTheVoices)
{
    auto mixes = [](bool drone)
    {
        Engine engine(44100.0, 11);
        engine.plain();
        engine.set("droneOn", drone ? 1.0f : 0.0f);
        engine.set("volume", 20.0f);
        return engine.run(2048, Engine::notesOn({65, 69, 72, 76}));
    };
    const auto with = mixes(true), without = mixes(false);
    Engine reference;
    for (int i = 100; i < 2048; i += 50)
    {
        const double drive = 1.3 * 0.2;
        const double difference = std::atanh(with.getSample(0, i) / 0.92) / drive -
                                  std::atanh(without.getSample(0, i) / 0.92) / drive;
        ASSERT_NEAR(difference, droneAt(reference.processor, i, 0.5) / 2.0, 1e-5) << i;
    }
}
