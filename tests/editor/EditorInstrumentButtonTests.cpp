/*
 * Checks InstrumentButton alone and as the editor builds it. A press calls onClick once with the
 * tile's index and leaves selecting to the owner, and hover follows enter and exit. The painted
 * pixels are checked against worked geometry: the icon square, its idle opacity, the scan lines,
 * the selected tint, and the switch to the large icon at higher device scales. Each tile is
 * painted through Rendering at 82 x 86 over a chosen backdrop, so every expected pixel can be
 * worked out from that backdrop colour.
 */
#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
// An 82 x 86 tile, the size every tile has in the 720-pixel editor.
struct Tile
{
    // The name only matters where a test checks text or colour; the index is what onClick reports
    // and what picks the instrument colour.
    explicit Tile(int index, const juce::String& name = "HARP") : button(name, index)
    {
        button.setSize(82, 86);
    }

    // Rendering paints the button over a plain backdrop, so each expected pixel follows from the
    // backdrop colour and what is drawn on top of it.
    juce::Image render(juce::Colour backdrop)
    {
        Rendering rendering(button, backdrop);
        return rendering.image;
    }

    InstrumentButton button;
};

// An opaque white square makes the icon's footprint and opacity readable straight from pixel
// brightness.
juce::Image whiteSquare(int side)
{
    juce::Image image(juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), juce::Colours::white);
    return image;
}
} // namespace

TEST(EditorInstrumentButton, PressCallsBackOnceWithItsIndexAndNothingElseDoes)
{
    Tile tile(5);
    std::vector<int> clicks;
    tile.button.onClick = [&](int index) { clicks.push_back(index); };
    // One event serves down, drag and up, so a callback fired by any of the three would show up as
    // an extra entry.
    const auto event = mouseEventAt(tile.button, {30.0f, 30.0f});

    tile.button.mouseDown(event);
    tile.button.mouseDrag(event);
    tile.button.mouseUp(event);

    EXPECT_EQ(clicks, std::vector<int>{5});
    EXPECT_FALSE(tile.button.selected) << "the owner selects, in its callback";
}

TEST(EditorInstrumentButton, PressWithoutCallbackIsIgnored)
{
    Tile tile(2);
    // With no onClick set, a press must do nothing, not even select the tile.
    tile.button.mouseDown(mouseEventAt(tile.button, {30.0f, 30.0f}));
    EXPECT_FALSE(tile.button.selected);
}

TEST(EditorInstrumentButton, HoverFollowsTheMouse)
{
    Tile tile(1);
    const auto event = mouseEventAt(tile.button, {30.0f, 30.0f});
    tile.button.mouseEnter(event);
    EXPECT_TRUE(tile.button.hovered);
    tile.button.mouseExit(event);
    EXPECT_FALSE(tile.button.hovered);
}

TEST(EditorInstrumentButton, EditorGivesEveryTileItsIcon)
{
    OpenEditor open;
    // Tiles are taken in child order, and each one's index must equal its position, so the order
    // of children matches the instrument numbering.
    const auto tiles = childrenOfType<InstrumentButton>(*open.editor);
    const char* names[] = {"BAGPIPE", "RECORDER", "HARP", "GUITAR", "ORGAN", "HORN", "CHANT", "RHODES"};
    ASSERT_EQ(tiles.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const auto& tile = *tiles[static_cast<size_t>(i)];
        EXPECT_EQ(tile.index, i);
        EXPECT_EQ(tile.name, names[i]);
        // Every instrument has both sizes, 64 for normal painting and 128 for high device scales.
        EXPECT_EQ(tile.icon.getBounds(), juce::Rectangle<int>(0, 0, 64, 64)) << names[i];
        EXPECT_EQ(tile.largeIcon.getBounds(), juce::Rectangle<int>(0, 0, 128, 128)) << names[i];
    }
}

TEST(EditorInstrumentButton, IconFillsTheWorkedSquareAtIdleOpacity)
{
    // b = (2, 2, 78, 82); icon area 66 x 45.1 centred on (41, 30.55); r = 15.785; s = 34.727,
    // so the icon lands on the whole-pixel square (23, 13, 34, 34).
    Tile tile(3);
    tile.button.icon = whiteSquare(64);
    // A black backdrop leaves the icon as the only bright area, so the union of pixels brighter
    // than 0.1 gives its bounds.
    const auto image = tile.render(juce::Colours::black);

    juce::Rectangle<int> lit;
    // Only rows above 56 are searched, across the full tile width.
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 82; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.1f)
                lit = lit.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : lit.getUnion({x, y, 1, 1});
    EXPECT_EQ(lit, juce::Rectangle<int>(23, 13, 34, 34));

    // White at opacity 0.3 on black, away from the scan lines (rows 0, 3, 6, ...).
    EXPECT_NEAR(image.getPixelAt(40, 29).getRed(), 0.3 * 255, 2.0);
}

TEST(EditorInstrumentButton, RhodesTileWithoutIconDrawsNoDiscsOrTint)
{
    Tile withoutIcon(rhodes, "RHODES");
    withoutIcon.button.selected = true;
    const auto image = withoutIcon.render(juce::Colours::black);
    // Inside the selected frame only its 0x1A fill of the accent remains where the icon would be.
    const auto accent = QuinceLookAndFeel::colorForInstrument(rhodes);
    // (41, 29) is the middle of the icon area. It is off the scan-line rows, so the pixel is just
    // the fill over black, about accent times 26/255.
    const auto middle = image.getPixelAt(41, 29);
    EXPECT_NEAR(middle.getRed(), accent.getRed() * 0x1A / 255.0, 2.0);
    EXPECT_NEAR(middle.getGreen(), accent.getGreen() * 0x1A / 255.0, 2.0);
}

TEST(EditorInstrumentButton, SelectedTileLooksTheSameWithOrWithoutTheMouse)
{
    Tile tile(0, "BAGPIPE");
    tile.button.icon = whiteSquare(64);
    tile.button.selected = true;
    const auto away = tile.render(juce::Colours::black);
    // Hover is added on top of selection, and the two images must be identical pixel for pixel.
    tile.button.hovered = true;
    const auto over = tile.render(juce::Colours::black);
    EXPECT_TRUE(samePixels(away, over));
}

TEST(EditorInstrumentButton, ScanLinesStartAtRowZeroAndCoverTheMargin)
{
    Tile tile(4);
    // A white backdrop makes the scan lines show up as darker rows.
    const auto image = tile.render(juce::Colours::white);
    // Black at alpha 0x0F over white leaves 255 * (255 - 15) / 255 = 240 on every third row.
    const double scanned = 255.0 * (255 - 0x0F) / 255.0;
    // Columns 0, 1 and 81 lie outside the frame b = (2, 2, 78, 82), so they show only the scan
    // lines over the backdrop.
    for (int y = 0; y < 86; ++y)
        for (int x : {0, 1, 81})
            EXPECT_NEAR(image.getPixelAt(x, y).getGreen(), y % 3 == 0 ? scanned : 255.0, 1.0)
                << x << ", " << y;
}

TEST(EditorInstrumentButton, DrawsTheLargeIconFromOneAndAHalfDevicePixelsPerPixelOn)
{
    // Selected, so the icon is drawn opaque; the two images tell themselves apart by colour.
    Tile tile(2);
    tile.button.selected = true;
    tile.button.icon = whiteSquare(64);
    // The large icon is black and the small one white, so a dark middle pixel means the large icon
    // was used.
    juce::Image large(juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
    large.clear(large.getBounds(), juce::Colours::black);
    tile.button.largeIcon = large;

    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f})
    {
        // At scale 1.5 the image is 123 x 129, and the tile is painted through a scale transform
        // as on a high-density screen.
        juce::Image image(juce::Image::RGB, juce::roundToInt(82 * scale), juce::roundToInt(86 * scale), true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        tile.button.paint(g);
        // The middle of the icon square (23, 13, 34, 34), under the tint of HARP's colour at 0x4C.
        const auto middle = image.getPixelAt(juce::roundToInt(40 * scale), juce::roundToInt(30 * scale));
        // Scale 1.25 must still use the 64-pixel icon, while 1.5 and 2.0 must use the 128-pixel
        // one.
        EXPECT_EQ(middle.getBrightness() < 0.5f, scale >= 1.5f) << "scale " << scale;
    }
}
