/*
 * Tests the editor's zoom. Six percentages from 75 to 200 are offered in a menu that a right click
 * on the background opens. The chosen zoom is saved under the configuration folder, so later
 * editors open at it. Only the zooms that fit the usable screen area are shown. The zoom
 * multiplies with the host's scale factor. Text painted at 200 % must stay as sharp as at 100 %.
 * Tests that touch the saved setting create a PrivateConfig first, so the file goes into a
 * temporary folder that is removed afterwards.
 */
#include "EditorTestSupport.h"
#include "editor/ZoomSetting.h"

using namespace editor_test;

namespace
{
// A menu entry reduced to id, text and tick, so whole menus can be compared with EXPECT_EQ.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
    bool operator==(const MenuItem& other) const
    {
        return id == other.id && text == other.text && ticked == other.ticked;
    }
};

// Skips entries whose id is 0, such as separators and headers, keeping only choosable items in
// menu order.
std::vector<MenuItem> choicesIn(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (const auto& item = it.getItem(); item.itemID != 0)
            items.push_back({item.itemID, item.text, item.isTicked});
    return items;
}

// The full menu a test expects: each item's id is its percentage, its text reads like "125 %", and
// only the item for `ticked` carries a tick.
std::vector<MenuItem> expectedChoices(int ticked)
{
    std::vector<MenuItem> items;
    for (const int percent : {75, 100, 125, 150, 175, 200})
        items.push_back({percent, juce::String(percent) + " %", percent == ticked});
    return items;
}

float scaleOf(const juce::Component& component)
{
    // The horizontal scale of the component's transform; for a plain zoom such as 175 % this is
    // 1.75.
    return component.getTransform().mat00;
}
} // namespace

TEST(EditorZoom, MenuListsEveryZoomWithTheCurrentOneTicked)
{
    PrivateConfig config;
    OpenEditor open;
    // On a smaller screen the larger zooms would be left out of the menu, as the screen-fit test
    // below shows.
    open.editor->setUsableScreenArea({0, 0, 3840, 2160}); // where every zoom fits
    EXPECT_EQ(choicesIn(open.editor->createZoomMenu()), expectedChoices(100));
    open.editor->setZoom(150);
    EXPECT_EQ(choicesIn(open.editor->createZoomMenu()), expectedChoices(150));
}

TEST(EditorZoom, RightClickOnTheBackgroundOpensTheMenuAndALeftClickDoesNot)
{
    PrivateConfig config;
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setVisible(true);
    editor.addToDesktop(0);
    const juce::Point<float> background{300.0f, 30.0f}; // the header, where no control lies
    ASSERT_EQ(editor.getComponentAt(background.toInt()), &editor);

    editor.mouseDown(mouseEventAt(editor, background));
    pumpMessages(50);
    // dismissAllActiveMenus returns whether any menu was open, so it serves as the check that the
    // left click opened none and the right click opened one.
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());

    editor.mouseDown(mouseEventAt(editor, background, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages(50);
    EXPECT_EQ(editor.getZoom(), 100) << "dismissing the menu chooses nothing";
}

TEST(EditorZoom, ChosenZoomScalesTheEditorAndEveryNewOneOpensAtIt)
{
    // The configuration outlives both editors, so the second reads what the first saved.
    PrivateConfig config;
    {
        OpenEditor first;
        EXPECT_FLOAT_EQ(scaleOf(*first.editor), 1.0f);
        first.editor->setZoom(175);
        EXPECT_FLOAT_EQ(scaleOf(*first.editor), 1.75f);
        // The first editor is closed at the end of this scope, and only then is the settings file
        // required to exist.
        EXPECT_EQ(first.editor->getWidth(), 720) << "the layout stays in logical pixels";
    }
    ASSERT_TRUE(config.settingsFile().existsAsFile());

    OpenEditor second;
    EXPECT_EQ(second.editor->getZoom(), 175);
    EXPECT_FLOAT_EQ(scaleOf(*second.editor), 1.75f);
    juce::Component window;
    window.addAndMakeVisible(*second.editor);
    // Inside a parent, the 720 x 540 logical editor covers 720 × 1.75 = 1260 by 540 × 1.75 = 945
    // pixels.
    EXPECT_EQ(window.getLocalArea(second.editor.get(), second.editor->getLocalBounds()),
              juce::Rectangle<int>(0, 0, 1260, 945));
}

TEST(EditorZoom, SavedZoomIsReadBackOnlyWhenItIsOneOfTheChoices)
{
    // Only the offered percentages are read back. 90 and -150 are not among them, so they give
    // 100, as do a different root tag, text that is not XML, and an empty file.
    const std::pair<const char*, int> files[] = {{"<EDITOR zoom=\"125\"/>", 125},
                                                 {"<EDITOR zoom=\"200\"/>", 200},
                                                 {"<EDITOR zoom=\"90\"/>", 100},
                                                 {"<EDITOR zoom=\"-150\"/>", 100},
                                                 {"<OTHER zoom=\"150\"/>", 100},
                                                 {"not xml at all", 100},
                                                 {"", 100}};
    for (const auto& [contents, expected] : files)
    {
        PrivateConfig config;
        // The application's subfolder must exist before the settings file can be written into it.
        ASSERT_TRUE(config.settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(config.settingsFile().replaceWithText(contents));
        EXPECT_EQ(ZoomSetting::load(), expected) << contents;
    }
    PrivateConfig empty;
    EXPECT_EQ(ZoomSetting::load(), 100) << "no file";
}

TEST(EditorZoom, OnlyZoomsThatFitTheScreenAreOfferedAndTheSettingIsKept)
{
    PrivateConfig config;
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setUsableScreenArea({0, 0, 3840, 2160});
    // The chosen zoom is 200. Each case then shrinks the usable area, and the shown zoom drops to
    // the largest that fits while the saved setting stays 200.
    editor.setZoom(200);

    // At z %, the window is 720 z / 100 + 8 wide and 540 z / 100 + 40 high with its frame and title bar.
    const struct
    {
        const char* screen;
        juce::Rectangle<int> usableArea;
        int largest;
    } cases[] = {
        {"1920 x 1080 less a 27-pixel panel", {0, 27, 1920, 1053}, 175}, // 985 <= 1053 < 1120
        {"1280 x 1024", {0, 0, 1280, 1024}, 175},                        // 1268 <= 1280 < 1448
        {"1024 x 768", {0, 0, 1024, 768}, 125},                          // 908 <= 1024 < 1088
        {"800 x 600", {0, 0, 800, 600}, 100},                            // 580 <= 600 < 715
        {"640 x 480", {0, 0, 640, 480}, 75},                             // 445 <= 480 < 580
        {"too small for any: the smallest stays", {0, 0, 500, 400}, 75},
        {"2560 x 1440", {0, 0, 2560, 1440}, 200}, // 1120 <= 1440
    };
    // At 500 x 400 even 75 % needs 720 × 0.75 + 8 = 548 by 540 × 0.75 + 40 = 445 pixels, which
    // does not fit, yet 75 is still offered and shown.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.screen);
        editor.setUsableScreenArea(c.usableArea);
        std::vector<MenuItem> offered;
        for (const int percent : {75, 100, 125, 150, 175, 200})
            if (percent <= c.largest)
                offered.push_back({percent, juce::String(percent) + " %", percent == c.largest});
        // The expected menu is cut at the largest zoom that fits, and its tick sits on that zoom,
        // not on the saved 200.
        EXPECT_EQ(choicesIn(editor.createZoomMenu()), offered);
        EXPECT_EQ(editor.getShownZoom(), c.largest);
        EXPECT_FLOAT_EQ(scaleOf(editor), static_cast<float>(c.largest) / 100.0f);
        EXPECT_EQ(editor.getZoom(), 200) << "the setting is kept";
        // Shrinking the screen does not rewrite the saved setting.
        EXPECT_EQ(ZoomSetting::load(), 200);
    }
}

TEST(EditorZoom, HostScaleMultipliesWithTheZoom)
{
    PrivateConfig config;
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setUsableScreenArea({0, 0, 3840, 2160}); // where every zoom fits
    const struct
    {
        int zoom;
        float hostScale;
        float expected;
    } cases[] = {{100, 2.0f, 2.0f}, {150, 2.0f, 3.0f}, {75, 1.25f, 0.9375f}, {200, 1.0f, 2.0f}};
    for (const auto& c : cases)
    {
        editor.setZoom(c.zoom);
        editor.setScaleFactor(c.hostScale);
        EXPECT_FLOAT_EQ(scaleOf(editor), c.expected) << c.zoom << " % at host scale " << c.hostScale;
    }
    // The host's scale holds when the user picks another zoom.
    editor.setZoom(125);
    // The last case left the host scale at 1.0, so 125 % alone gives 1.25.
    EXPECT_FLOAT_EQ(scaleOf(editor), 1.25f);
    editor.setScaleFactor(2.0f);
    editor.setZoom(100);
    // After the host sets 2.0, picking 100 % gives 2.0, so setZoom keeps the host's scale rather
    // than resetting it.
    EXPECT_FLOAT_EQ(scaleOf(editor), 2.0f);
}

namespace
{
// The mean width, in device pixels, of the soft edges of what is drawn in `area`: along every row, the
// runs of pixels between 15 % and 85 % of the way from the area's darkest to its brightest value that
// lie between a dark and a bright pixel. Text drawn at the device's resolution has edges about one
// pixel wide at any size; a picture enlarged afterwards has them as wide as the enlargement.
double meanEdgeWidth(const juce::Image& image, juce::Rectangle<int> area)
{
    // Each pixel's level is its strongest channel, so coloured pixels are measured as well as grey
    // ones.
    const auto level = [&](int x, int y)
    {
        const auto c = image.getPixelAt(x, y);
        return static_cast<int>(std::max({c.getRed(), c.getGreen(), c.getBlue()}));
    };
    int darkest = 255, brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            darkest = std::min(darkest, level(x, y));
            brightest = std::max(brightest, level(x, y));
        }
    // The band is set from the area's own range: with darkest 20 and brightest 220, it runs from
    // 50 to 190.
    const double low = darkest + 0.15 * (brightest - darkest), high = darkest + 0.85 * (brightest - darkest);

    int runs = 0, softPixels = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int run = 0;
        // afterSettled stays false until the first pixel outside the band. A run touching the
        // area's left edge is therefore not counted, and a run still open at the right edge is
        // dropped too, because a run is counted only when a settled pixel ends it.
        bool afterSettled = false;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int v = level(x, y);
            if (v > low && v < high)
            {
                ++run;
                continue;
            }
            if (run > 0 && afterSettled)
            {
                ++runs;
                softPixels += run;
            }
            run = 0;
            afterSettled = true;
        }
    }
    // Returns the mean run length (runs of 1, 1 and 2 give 4 / 3 ≈ 1.33), or 0 when no run was
    // found, which the test rejects for the 100 % picture.
    return runs == 0 ? 0.0 : static_cast<double>(softPixels) / runs;
}
} // namespace

TEST(EditorZoom, TextAt200PercentIsAsSharpAsAt100)
{
    PrivateConfig config;
    OpenEditor open(harp);
    auto& editor = *open.editor;
    editor.setUsableScreenArea({0, 0, 3840, 2160}); // where every zoom fits
    // The editor is opened on harp, whose layout the test expects to contain an ORNAMENT caption.
    // Its bounds are in logical pixels: used as they are at 100 % and doubled for the 200 %
    // pictures.
    const auto caption = captionNamed(editor, "ORNAMENT").getBounds();

    const auto shownAt = [&](int zoom)
    {
        // Each picture puts the editor into a throwaway parent so its zoom transform applies when
        // painting, and sizes the image to the editor's area there. The editor is removed again so
        // it is not left as a child of a destroyed component.
        editor.setZoom(zoom);
        juce::Component window;
        window.addAndMakeVisible(editor);
        const auto size = window.getLocalArea(&editor, editor.getLocalBounds());
        juce::Image image(juce::Image::RGB, size.getWidth(), size.getHeight(), true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        window.paintEntireComponent(g, true);
        window.removeChildComponent(&editor);
        return image;
    };
    const auto at100 = shownAt(100);
    const auto at200 = shownAt(200);

    // The 100 % picture enlarged to 200 %, as a bitmap zoom would show it: the measure must tell it apart.
    juce::Image enlarged(juce::Image::RGB, at200.getWidth(), at200.getHeight(), true,
                         juce::SoftwareImageType());
    {
        juce::Graphics g(enlarged);
        // Medium resampling interpolates between pixels, so the doubled bitmap's edges spread over
        // about two pixels, and the measure must report at least 1.5 times the 100 % width for it.
        g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed(at100, juce::AffineTransform::scale(2.0f));
    }

    const double width100 = meanEdgeWidth(at100, caption);
    const double width200 = meanEdgeWidth(at200, caption * 2);
    const double widthEnlarged = meanEdgeWidth(enlarged, caption * 2);
    ASSERT_GT(width100, 0.0);
    // Text redrawn at 200 % may have edges at most 20 % wider, in device pixels, than at 100 %.
    EXPECT_LE(width200, width100 * 1.2) << "at 100 %: " << width100;
    EXPECT_GE(widthEnlarged, width100 * 1.5) << "the measure sees an enlarged bitmap as blurred";
}
