#include "EditorTestSupport.h"

#include <cmath>

using namespace editor_test;

namespace
{
struct AccentCase
{
    int index;
    juce::uint32 colour;
};

const AccentCase accentCases[] = {{0, 0xFF00CCFF},  {1, 0xFFFF2090}, {2, 0xFFBB44FF},    {3, 0xFF00FFAA},
                                  {4, 0xFFFFAA00},  {5, 0xFFFF6600}, {6, 0xFFCC44FF},    {7, 0xFFFF8844},
                                  {-1, 0xFFBB44FF}, {8, 0xFFBB44FF}, {-100, 0xFFBB44FF}, {1000, 0xFFBB44FF}};

juce::Image blankImage(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

} // namespace

TEST(EditorLookAndFeel, AccentColourOfEveryInstrumentAndOfIndicesOutsideTheRange)
{
    for (const auto& accentCase : accentCases)
        EXPECT_EQ(QuinceLookAndFeel::colorForInstrument(accentCase.index), juce::Colour(accentCase.colour))
            << "index " << accentCase.index;
    EXPECT_EQ(QuinceLookAndFeel().accent, juce::Colour(0xFFBB44FF));
}

TEST(EditorLookAndFeel, MonoFontIsThePlatformMonospacedFaceAndLooksOnlyAtTheBoldBit)
{
    struct FontCase
    {
        float height;
        int flags;
        const char* style;
    };
    const FontCase cases[] = {{9.0f, juce::Font::plain, "Regular"},
                              {10.0f, juce::Font::bold, "Bold"},
                              {24.0f, juce::Font::bold | juce::Font::italic, "Bold"},
                              {11.0f, juce::Font::italic | juce::Font::underlined, "Regular"}};
    for (const auto& fontCase : cases)
    {
        const auto font = QuinceLookAndFeel::monoFont(fontCase.height, fontCase.flags);
        EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ(font.getTypefaceStyle(), fontCase.style);
        EXPECT_FLOAT_EQ(font.getHeight(), fontCase.height);
        EXPECT_FALSE(font.isUnderlined());
    }
}

TEST(EditorLookAndFeel, ToggleTextEndsInOnOrOffInTheAccent)
{
    QuinceLookAndFeel lookAndFeel;
    lookAndFeel.accent = juce::Colour(0xFF00CCFF);
    juce::ToggleButton toggle("DRONE");
    toggle.setLookAndFeel(&lookAndFeel);
    toggle.setBounds(0, 0, 150, 30);
    const auto font = QuinceLookAndFeel::monoFont(10.0f, juce::Font::bold);

    for (bool on : {false, true})
    {
        toggle.setToggleState(on, juce::dontSendNotification);
        Rendering rendering(toggle);
        const auto runs = rendering.renderer.runsOf(on ? "DRONE://ON" : "DRONE://OFF", font);
        ASSERT_EQ(runs.size(), 1u) << (on ? "on" : "off");
        EXPECT_EQ(runs.front().colour,
                  on ? lookAndFeel.accent : lookAndFeel.accent.withAlpha(juce::uint8(0x80)));
        EXPECT_TRUE(rendering.renderer.runsOf(on ? "DRONE://OFF" : "DRONE://ON", font).empty());
    }
    toggle.setLookAndFeel(nullptr);
}

TEST(EditorLookAndFeel, ToggleLooksTheSameWhenHoveredOrPressed)
{
    QuinceLookAndFeel lookAndFeel;
    juce::ToggleButton toggle("FOCUS");
    toggle.setBounds(0, 0, 58, 16);

    for (bool on : {false, true})
    {
        toggle.setToggleState(on, juce::dontSendNotification);
        auto idle = blankImage(58, 16);
        auto hoveredAndDown = blankImage(58, 16);
        {
            juce::Graphics g(idle);
            lookAndFeel.drawToggleButton(g, toggle, false, false);
        }
        {
            juce::Graphics g(hoveredAndDown);
            lookAndFeel.drawToggleButton(g, toggle, true, true);
        }
        EXPECT_TRUE(samePixels(idle, hoveredAndDown)) << (on ? "on" : "off");
    }
}

namespace
{
struct KnobCase
{
    float position;
    bool brightBeforeTop; // on the track at -1.2 rad, left of 12 o'clock
    bool brightAfterTop;  // at +1.2 rad, right of it
};

// The value arc runs from the start angle -2.4 to start + position * 4.8: at 0.5 it ends at the top.
const KnobCase knobCases[] = {{0.0f, false, false}, {0.5f, true, false}, {1.0f, true, true}};
} // namespace

TEST(EditorLookAndFeel, KnobValueArcLightsTheTrackFromTheStartToTheValue)
{
    QuinceLookAndFeel lookAndFeel;
    lookAndFeel.accent = juce::Colour(0xFF00CCFF);
    juce::Slider slider;
    constexpr float start = -2.4f, end = 2.4f;
    // A 100-pixel knob: inner box 84, radius 42, centre (50, 50).
    constexpr float radius = 42.0f, centre = 50.0f;
    const auto greenOnTrackAt = [&](const juce::Image& image, float angle)
    {
        const auto x = static_cast<int>(centre + radius * std::sin(angle));
        const auto y = static_cast<int>(centre - radius * std::cos(angle));
        return image.getPixelAt(x, y).getGreen();
    };

    for (const auto& knobCase : knobCases)
    {
        auto image = blankImage(100, 100);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xFF030008));
            lookAndFeel.drawRotarySlider(g, 0, 0, 100, 100, knobCase.position, start, end, slider);
        }
        // The lit arc is the accent itself (green 0xCC); the bare track only its 0x14 alpha (green about 16).
        const auto lit = [](juce::uint8 green) { return green > 0x80; };
        EXPECT_EQ(lit(greenOnTrackAt(image, -1.2f)), knobCase.brightBeforeTop)
            << "position " << knobCase.position;
        EXPECT_EQ(lit(greenOnTrackAt(image, 1.2f)), knobCase.brightAfterTop)
            << "position " << knobCase.position;
        EXPECT_GT(greenOnTrackAt(image, 1.2f), 8) << "the unlit track is still drawn";

        // The pointer runs from the centre 0.7 r towards the value angle.
        const float valueAngle = start + knobCase.position * (end - start);
        const auto tip = image.getPixelAt(static_cast<int>(centre + 0.5f * radius * std::sin(valueAngle)),
                                          static_cast<int>(centre - 0.5f * radius * std::cos(valueAngle)));
        // Of all the knob's colours only the brightened accent has red: 255 - 255 * 2 / 3 = 85.
        EXPECT_GT(tip.getRed(), 0x30) << "position " << knobCase.position;
    }
}

TEST(EditorLookAndFeel, KnobTooSmallForAFaceStillDrawsItsCentreDot)
{
    QuinceLookAndFeel lookAndFeel;
    juce::Slider slider;
    auto image = blankImage(16, 16);
    {
        juce::Graphics g(image);
        lookAndFeel.drawRotarySlider(g, 0, 0, 16, 16, 0.7f, -2.4f, 2.4f, slider);
    }
    // r = 0 puts the centre at (8, 8); the 6-pixel dot covers the pixels around it in the accent.
    EXPECT_EQ(image.getPixelAt(7, 7), lookAndFeel.accent);
    EXPECT_EQ(image.getPixelAt(8, 8), lookAndFeel.accent);
}
