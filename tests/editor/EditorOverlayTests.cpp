#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
struct SweepCase
{
    int height;
    int ticks;
    float bandCentre; // p + 40, the row where the band is brightest
};

// The sweep starts at 0 and grows by 2 a tick. Below H + 120 the centre is the sweep position itself;
// from H + 120 to H + 160 the remainder wraps it back to the top (centre 0 to 40); past H + 160 the
// sweep restarts at -40, whose remainder -40 puts the centre at -40. At H = 540 a cycle is 371 ticks.
const SweepCase sweepCases[] = {
    {540, 0, 0.0f},     {540, 1, 2.0f},     {540, 329, 658.0f}, {540, 330, 0.0f},
    {540, 350, 40.0f},  {540, 351, -40.0f}, {540, 352, -38.0f}, {540, 351 + 371, -40.0f},
    {480, 299, 598.0f}, {480, 300, 0.0f},   {480, 320, 40.0f},  {480, 321, -40.0f},
};

struct Overlay
{
    explicit Overlay(int height) { overlay.setSize(720, height); }

    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            overlay.timerCallback();
    }

    CRTOverlay overlay;
};
} // namespace

TEST(EditorOverlay, SweepBandMovesDownTwoPixelsATickAndWrapsAsWorkedOut)
{
    for (const auto& sweep : sweepCases)
    {
        Overlay overlay(sweep.height);
        overlay.tick(sweep.ticks);
        Rendering rendering(overlay.overlay);

        const auto& fills = rendering.renderer.gradientFills;
        ASSERT_EQ(fills.size(), 2u);
        const auto& band = fills[0];
        const float top = sweep.bandCentre - 60.0f;
        EXPECT_FALSE(band.gradient.isRadial);
        EXPECT_EQ(band.area, juce::Rectangle<float>(0.0f, top, 720.0f, 120.0f))
            << "height " << sweep.height << ", tick " << sweep.ticks;
        EXPECT_EQ(band.gradient.point1, juce::Point<float>(0.0f, top));
        EXPECT_EQ(band.gradient.point2, juce::Point<float>(0.0f, top + 120.0f));
        EXPECT_EQ(band.gradient.getColourAtPosition(0.5), juce::Colour(0x06FFFFFF));
    }
}

TEST(EditorOverlay, VignetteDarkensOnlyBeyondTwoThirdsOfTheHalfDiagonal)
{
    Overlay overlay(540);
    Rendering rendering(overlay.overlay, juce::Colours::white);
    const auto& vignette = rendering.renderer.gradientFills.at(1);
    EXPECT_TRUE(vignette.gradient.isRadial);
    EXPECT_EQ(vignette.gradient.point1, juce::Point<float>(360.0f, 270.0f));
    EXPECT_EQ(vignette.gradient.point2, juce::Point<float>(0.0f, 0.0f));
    EXPECT_EQ(vignette.area, juce::Rectangle<float>(0.0f, 0.0f, 720.0f, 540.0f));

    // Rows 301 and 107 are no scan lines and lie away from the band (rows -60 to 60 at first).
    // The half-diagonal is 450: (144, 107) is 0.60 of it from the centre and still untouched;
    // the far corner pixel (719, 539) is 0.9984 of it, so it takes 0x80 * 0.3484 / 0.35 of black.
    const auto& image = rendering.image;
    EXPECT_EQ(image.getPixelAt(360, 301), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(144, 107), juce::Colours::white);
    const double cornerAlpha = 128.0 * (0.9984 - 0.65) / 0.35;
    EXPECT_NEAR(image.getPixelAt(719, 539).getGreen(), 255.0 - cornerAlpha, 3.0);
}

TEST(EditorOverlay, ScanLinesDarkenEveryThirdRow)
{
    Overlay overlay(540);
    Rendering rendering(overlay.overlay, juce::Colours::white);
    // Black at alpha 0x1F over white: 255 * (255 - 31) / 255 = 224. Column 360 has no vignette;
    // rows 100 to 110 lie below the band.
    for (int y = 100; y < 110; ++y)
        EXPECT_NEAR(rendering.image.getPixelAt(360, y).getGreen(), y % 3 == 0 ? 224.0 : 255.0, 1.0)
            << "row " << y;
}

TEST(EditorOverlay, TakesNoMouseEvents)
{
    CRTOverlay overlay;
    bool takesClicks = true, childrenTakeClicks = true;
    overlay.getInterceptsMouseClicks(takesClicks, childrenTakeClicks);
    EXPECT_FALSE(takesClicks);
    EXPECT_FALSE(childrenTakeClicks);
}

namespace
{
// Something busy to draw over, so that every blend shows.
juce::Image noiseImage(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Random random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xFF000000u));
    return image;
}

// The overlay's three layers, each simply filled over its whole area: scan lines on every third row, the
// band from row p - 20 to p + 100, and the vignette over everything.
void paintPlainOverlay(juce::Graphics& g, int width, int height, float p)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    g.setColour(juce::Colour(0x1F000000));
    for (int y = 0; y < height; y += 3)
        g.fillRect(0, y, width, 1);

    juce::ColourGradient band(juce::Colour(0x00FFFFFF), 0.0f, p - 20.0f, juce::Colour(0x00FFFFFF), 0.0f,
                              p + 100.0f, false);
    band.addColour(0.5, juce::Colour(0x06FFFFFF));
    g.setGradientFill(band);
    g.fillRect(juce::Rectangle<float>(0.0f, p - 20.0f, w, 120.0f));

    juce::ColourGradient vignette(juce::Colour(0x00000000), w / 2.0f, h / 2.0f, juce::Colour(0x80000000),
                                  0.0f, 0.0f, true);
    vignette.addColour(0.65, juce::Colour(0x00000000));
    g.setGradientFill(vignette);
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, w, h));
}
} // namespace

TEST(EditorOverlay, PaintsPixelForPixelWhatItsThreeLayersDrawnWholeDo)
{
    const std::pair<int, int> sizes[] = {{720, 540}, {720, 480}, {333, 97}, {40, 30}, {3, 2}};
    for (const auto& [width, height] : sizes)
    {
        CRTOverlay overlay;
        overlay.setSize(width, height);
        for (int i = 0; i < 40; ++i)
            overlay.timerCallback();

        auto drawn = noiseImage(width, height);
        RecordingRenderer renderer(drawn);
        {
            juce::Graphics g(renderer);
            overlay.paintEntireComponent(g, false);
        }
        const float p = renderer.gradientFills.at(0).area.getY() + 20.0f;

        auto expected = noiseImage(width, height);
        {
            juce::Graphics g(expected);
            paintPlainOverlay(g, width, height, p);
        }
        EXPECT_TRUE(samePixels(drawn, expected)) << width << " x " << height;
    }
}

TEST(EditorOverlay, AnimationFramesRepaintOnlyWhatChangesAndMatchWholeFrames)
{
    // Painted straight (the editor as the top of its window) and through the editor's picture cache (the
    // editor inside a host's window, as plug-in formats and the standalone app show it).
    for (const bool throughCache : {false, true})
    {
        SCOPED_TRACE(throughCache ? "through the picture cache" : "painted straight");
        // BAGPIPES with the keyboard shown: the selected tile's tint, the DRONE toggle and the keys all
        // lie in the band's way.
        OpenEditor open;
        auto& editor = *open.editor;
        click(toggleNamed(editor, "KEYS"));
        auto& overlay = onlyChildOfType<CRTOverlay>(editor);
        editor.setVisible(true); // hidden components ask for no repaints
        juce::Component host;
        host.setSize(editor.getWidth(), editor.getHeight());
        if (throughCache)
        {
            host.addAndMakeVisible(editor);
            host.setVisible(true);
        }
        auto& window = throughCache ? host : static_cast<juce::Component&>(editor);
        auto* dirty = new DirtyAreas(window);
        window.setCachedComponentImage(dirty);

        const auto wholeFrame = [&]
        {
            juce::Image frame(juce::Image::RGB, editor.getWidth(), editor.getHeight(), true,
                              juce::SoftwareImageType());
            juce::Graphics g(frame);
            editor.paintEntireComponent(g, true);
            return frame;
        };

        // The screen as a window keeps it: painted whole once, then only where repaints are asked for.
        auto screen = wholeFrame();
        dirty->areas.clear();
        // A whole cycle at height 540 is 371 ticks: down the screen, the wrap at 330, the restart at 351.
        for (int tick = 1; tick <= 380; ++tick)
        {
            overlay.timerCallback();
            if (tick < 330 || tick > 351)
            {
                EXPECT_LE(dirty->areas.getBounds().getHeight(), 122) << "tick " << tick;
            }
            dirty->repaintInto(screen);
            ASSERT_TRUE(samePixels(screen, wholeFrame())) << "tick " << tick;
        }
        if (throughCache)
            host.removeChildComponent(&editor);
    }
}
