#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
// What a host's window gives the editor: a parent it is painted in, which collects what is to be
// repainted. The editor then paints through its own picture cache, as it does on screen.
struct HostedEditor
{
    explicit HostedEditor(int instrument = bagpipes) : open(instrument)
    {
        host.setSize(editor().getWidth(), editor().getHeight());
        host.addAndMakeVisible(editor());
        host.setVisible(true);
        dirty = new DirtyAreas(host);
        host.setCachedComponentImage(dirty); // the host owns it
    }

    CloisterEditor& editor() { return *open.editor; }
    CRTOverlay& overlay() { return onlyChildOfType<CRTOverlay>(editor()); }

    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            overlay().timerCallback();
    }

    // The editor as its window shows it: painted by the host at the given device scale.
    juce::Image throughCache(float scale = 1.0f)
    {
        dirty->areas.clear();
        return paintedAt(host, scale);
    }

    // The editor painted whole by its own code, no pictures involved.
    juce::Image wholeFrame(float scale = 1.0f) { return paintedAt(editor(), scale); }

    static juce::Image paintedAt(juce::Component& component, float scale)
    {
        juce::Image frame(juce::Image::RGB,
                          juce::roundToInt(static_cast<float>(component.getWidth()) * scale),
                          juce::roundToInt(static_cast<float>(component.getHeight()) * scale), true,
                          juce::SoftwareImageType());
        juce::Graphics g(frame);
        g.addTransform(juce::AffineTransform::scale(scale));
        component.paintEntireComponent(g, true);
        return frame;
    }

    OpenEditor open;
    juce::Component host;
    DirtyAreas* dirty = nullptr;
};

struct CacheCase
{
    const char* what;
    std::function<void(HostedEditor&)> change; // made after the cache has painted once
    float scale;
};

const CacheCase cacheCases[] = {
    {"as opened", [](HostedEditor&) {}, 1.0f},
    {"another instrument chosen on a tile", [](HostedEditor& h) { h.editor().selectInstrument(rhodes); },
     1.0f},
    {"instrument changed by the host",
     [](HostedEditor& h)
     {
         setFromHost(h.open.processor, "instrument", static_cast<float>(harp));
         pumpMessages(150);
     },
     1.0f},
    {"a knob moved by the host",
     [](HostedEditor& h)
     {
         setFromHost(h.open.processor, "volume", 12.0f);
         pumpMessages(30);
     },
     1.0f},
    {"a tile hovered",
     [](HostedEditor& h)
     {
         auto& tile = childrenOfType<InstrumentButton>(h.editor()).at(3);
         tile->mouseEnter(mouseEventAt(*tile, {20.0f, 20.0f}));
     },
     1.0f},
    {"keyboard shown and hidden again, 480 high",
     [](HostedEditor& h)
     {
         click(toggleNamed(h.editor(), "KEYS"));
         click(toggleNamed(h.editor(), "KEYS"));
         h.host.setSize(h.editor().getWidth(), h.editor().getHeight());
     },
     1.0f},
    {"at 125 %", [](HostedEditor&) {}, 1.25f},
    {"at 200 %, knob moved",
     [](HostedEditor& h) { setFromHost(h.open.processor, "drift", 80.0f), pumpMessages(30); }, 2.0f},
};

// Ticks across a cycle at height 540: the start, the band mid-screen, its wrap to the top and its restart.
const int cacheTicks[] = {0, 1, 140, 331, 352};
} // namespace

TEST(EditorFrameCache, PaintsWhatTheEditorPaintsWholeInEveryStateAndTick)
{
    for (const auto& cacheCase : cacheCases)
    {
        HostedEditor hosted;
        hosted.throughCache(cacheCase.scale);
        cacheCase.change(hosted);
        int ticked = 0;
        for (const int tick : cacheTicks)
        {
            hosted.tick(tick - ticked);
            ticked = tick;
            EXPECT_TRUE(samePixels(hosted.throughCache(cacheCase.scale), hosted.wholeFrame(cacheCase.scale)))
                << cacheCase.what << ", tick " << tick;
        }
    }
}

namespace
{
// The top of a window: counts the times the window paints anything at all.
struct CountingWindow : juce::Component
{
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

TEST(EditorFrameCache, HiddenEditorPaintsNothingAndShowsTheRightFrameAgain)
{
    OpenEditor open;
    auto& editor = *open.editor;
    auto& overlay = onlyChildOfType<CRTOverlay>(editor);
    CountingWindow window;
    window.setSize(editor.getWidth(), editor.getHeight());
    window.addAndMakeVisible(editor);
    window.setVisible(true);
    window.addToDesktop(0);

    const auto tickFor = [&](int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            overlay.timerCallback();
            pumpMessages(20);
        }
    };

    tickFor(10);
    EXPECT_GT(window.paints, 0) << "a shown editor animates";

    // A paint the window system asked for before the hide may still arrive after it, later on a loaded
    // machine: count from the moment the window has been quiet for a while.
    window.setVisible(false);
    for (int before = -1; before != window.paints;)
    {
        before = window.paints;
        pumpMessages(150);
    }
    const int paintsWhenHidden = window.paints;
    tickFor(10);
    setFromHost(open.processor, "instrument", static_cast<float>(rhodes));
    setFromHost(open.processor, "volume", 30.0f);
    pumpMessages(200);
    EXPECT_EQ(window.paints, paintsWhenHidden) << "nothing is painted while hidden";

    // Shown again, the first frame has what changed meanwhile and the band where it is now.
    window.setVisible(true);
    juce::Image shown(juce::Image::RGB, editor.getWidth(), editor.getHeight(), true,
                      juce::SoftwareImageType());
    {
        juce::Graphics g(shown);
        window.paintEntireComponent(g, true);
    }
    juce::Image whole(juce::Image::RGB, editor.getWidth(), editor.getHeight(), true,
                      juce::SoftwareImageType());
    {
        juce::Graphics g(whole);
        editor.paintEntireComponent(g, true);
    }
    EXPECT_TRUE(samePixels(shown, whole));
    window.removeFromDesktop();
}
