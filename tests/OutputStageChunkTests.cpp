// The output stage a chunk at a time: the vector tanh against the exact one, and the chunked stage
// against the one-sample stage it replaces.
#include "dsp/OutputStage.h"
#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
long ulpsApart(float a, float b)
{
    const auto ordered = [](float x)
    {
        std::int32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? static_cast<long>(std::numeric_limits<std::int32_t>::min()) - bits
                        : static_cast<long>(bits);
    };
    return std::labs(ordered(a) - ordered(b));
}

// tanh correctly rounded to float: the double tanh is accurate far beyond a float's last place.
float exactTanh(float x)
{
    return static_cast<float>(std::tanh(static_cast<double>(x)));
}

// Every count up to 40 (whole vectors and the padded remainder), over the drive's range and beyond,
// down to arguments so small that tanh(x) is x. The C library's float tanh is itself up to two units
// off the exact value (at 0.0155224, for one), so against it the bar is two.
TEST(VectorMath, TanhIsWithinOneUlpOfTheExactValue)
{
    const std::pair<float, float> ranges[] = {
        {-1.5f, 1.5f}, {-12.0f, 12.0f}, {0.01f, 0.02f}, {-1e-6f, 1e-6f}};
    for (const auto& [from, to] : ranges)
        for (int count = 0; count <= 40; ++count)
        {
            std::vector<float> in(static_cast<size_t>(count)), out(in.size());
            for (int i = 0; i < count; ++i)
                in[static_cast<size_t>(i)] = from + (to - from) * static_cast<float>(i) / 40.0f;
            VectorMath::tanh(in.data(), out.data(), count);
            for (int i = 0; i < count; ++i)
            {
                const float x = in[static_cast<size_t>(i)], y = out[static_cast<size_t>(i)];
                EXPECT_LE(ulpsApart(y, exactTanh(x)), 1) << x;
                EXPECT_LE(ulpsApart(y, std::tanh(x)), 2) << x;
            }
        }

    // A dense sweep, in place.
    std::vector<float> values(200001);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = -10.0f + 20.0f * static_cast<float>(i) / 200000.0f;
    const auto in = values;
    VectorMath::tanh(values.data(), values.data(), static_cast<int>(values.size()));
    long worst = 0;
    for (size_t i = 0; i < values.size(); ++i)
        worst = std::max(worst, ulpsApart(values[i], exactTanh(in[i])));
    EXPECT_LE(worst, 1);
}

// A signal with a loud start, through one chunk after another of odd lengths.
struct ChunkCase
{
    const char* name;
    float brightness, volume;
    bool focusMode, editorEngaged;
    float focusGainAtStart;
};

TEST(OutputStage, AChunkAtATimeMatchesOneSampleAtATime)
{
    const ChunkCase cases[] = {
        {"defaults, gain settled", 0.7f, 0.8f, false, true, 1.0f},
        {"dark and loud", 0.0f, 1.0f, false, true, 1.0f},
        {"open tone", 1.0f, 0.5f, false, true, 1.0f},
        {"silent drive", 0.7f, 0.0f, false, true, 1.0f},
        {"focus closing", 0.7f, 0.8f, true, false, 1.0f},
        {"focus reopening", 0.7f, 0.8f, true, true, 0.2f},
    };
    const int chunkLengths[] = {256, 1, 37, 203, 8, 255};
    for (const auto& c : cases)
    {
        const auto stage = OutputStage::forBlock(c.brightness, c.volume, c.focusMode, c.editorEngaged);
        float toneOne = 0.0f, gainOne = c.focusGainAtStart, toneChunk = 0.0f, gainChunk = c.focusGainAtStart;
        long worst = 0;
        for (int chunk = 0, start = 0; chunk < 60; ++chunk)
        {
            const int n = chunkLengths[chunk % 6];
            std::vector<float> mix(static_cast<size_t>(n)), out(mix.size());
            for (int i = 0; i < n; ++i)
            {
                const double t = (start + i) / 44100.0;
                mix[static_cast<size_t>(i)] =
                    static_cast<float>(3.0 * std::exp(-8.0 * t) * std::sin(2200.0 * t));
            }
            stage.processChunk(mix.data(), out.data(), n, toneChunk, gainChunk);
            for (int i = 0; i < n; ++i)
            {
                const float one = stage.process(mix[static_cast<size_t>(i)], toneOne, gainOne);
                worst = std::max(worst, ulpsApart(out[static_cast<size_t>(i)], one));
            }
            // The recurrences are the same arithmetic in the same order: the states agree exactly.
            ASSERT_EQ(toneChunk, toneOne) << c.name << ", chunk " << chunk;
            ASSERT_EQ(gainChunk, gainOne) << c.name << ", chunk " << chunk;
            start += n;
        }
        // Only the tanh differs (each within two units of exact, see above), and the two products
        // after it carry that difference through: four units at most.
        EXPECT_LE(worst, 4) << c.name;
    }
}
} // namespace
