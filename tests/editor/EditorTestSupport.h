#pragma once

#include "../artefacts/WindowManagerAtoms.h"
#include "DirtyAreas.h"
#include "editor/CloisterEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// One step of JUCE's own dispatch loop. runDispatchLoopUntil is compiled out of builds without
// modal loops, as ours is, so the tests pump the queue with the step it is made of.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace editor_test
{
// The run's bare virtual display has no window manager. Tests that open windows need its atoms to exist
// before JUCE first looks them up, so they are made before anything else runs, for the whole run.
inline const WindowManagerAtoms windowManagerAtoms;

inline constexpr int bagpipes = 0;
inline constexpr int harp = 2;
inline constexpr int rhodes = 7;

// Delivers whatever the message thread has queued (async updates, clicks, timers) for a while.
inline void pumpMessages(int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Runs the message loop until `done` holds, for at most `milliseconds`: on a loaded machine a posted
// message may wait well beyond a fixed pause. Returns whether `done` came to hold.
template <typename Condition> bool pumpMessagesUntil(Condition done, int milliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pumpMessages(5);
    }
    return true;
}

// Sets a parameter as a host would, from a value in its own range.
inline void setFromHost(CloisterProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float rawValue(CloisterProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

template <typename Type> std::vector<Type*> childrenOfType(juce::Component& parent)
{
    std::vector<Type*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*>(child))
            found.push_back(typed);
    return found;
}

template <typename Type> Type& onlyChildOfType(juce::Component& parent)
{
    auto found = childrenOfType<Type>(parent);
    if (found.size() != 1)
        throw std::runtime_error("expected exactly one child of the asked type");
    return *found.front();
}

inline juce::ToggleButton& toggleNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* toggle : childrenOfType<juce::ToggleButton>(parent))
        if (toggle->getButtonText() == text)
            return *toggle;
    throw std::runtime_error(("no toggle " + text).toStdString());
}

inline juce::Label& captionNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* label : childrenOfType<juce::Label>(parent))
        if (label->getText() == text)
            return *label;
    throw std::runtime_error(("no caption " + text).toStdString());
}

// The knobs left to right, which is the knob order ATTACK to REVERB.
inline std::vector<juce::Slider*> knobsLeftToRight(juce::Component& editor)
{
    auto knobs = childrenOfType<juce::Slider>(editor);
    std::sort(knobs.begin(), knobs.end(), [](auto* a, auto* b) { return a->getX() < b->getX(); });
    return knobs;
}

// A mouse event at a point of `component`, as the component would receive it; the left button by default.
inline juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                                     int buttons = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(buttons), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, now, position, now, 1, false);
}

inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    const auto rowBytes = static_cast<size_t>(first.width * first.pixelStride);
    for (int y = 0; y < first.height; ++y)
        if (std::memcmp(first.getLinePointer(y), second.getLinePointer(y), rowBytes) != 0)
            return false;
    return true;
}

// Clicks a button the way the user does, through the message queue.
inline void click(juce::Button& button)
{
    button.triggerClick();
    pumpMessages(30);
}

// A software renderer that also notes every run of glyphs and every gradient fill it draws.
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct GlyphRun
    {
        std::vector<juce::uint16> glyphs;
        juce::Font font;
        juce::Colour colour;
        // From the first glyph's left to the last one's, each a font height wide, from the ascent above
        // the baseline: where the run lies in the drawing's coordinates.
        juce::Rectangle<float> area;
    };

    struct GradientFill
    {
        juce::ColourGradient gradient;
        juce::Rectangle<float> area;
    };

    explicit RecordingRenderer(const juce::Image& target) : LowLevelGraphicsSoftwareRenderer(target) {}

    void setFill(const juce::FillType& fill) override
    {
        fills.back() = fill;
        LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }

    void setOpacity(float opacity) override
    {
        fills.back().setOpacity(opacity);
        LowLevelGraphicsSoftwareRenderer::setOpacity(opacity);
    }

    void saveState() override
    {
        fills.push_back(fills.back());
        LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        if (fills.size() > 1)
            fills.pop_back();
        LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void fillRect(const juce::Rectangle<float>& area) override
    {
        if (fills.back().isGradient())
            gradientFills.push_back({*fills.back().gradient, area});
        LowLevelGraphicsSoftwareRenderer::fillRect(area);
    }
    using LowLevelGraphicsSoftwareRenderer::fillRect;

    void drawGlyphs(juce::Span<const juce::uint16> glyphs, juce::Span<const juce::Point<float>> positions,
                    const juce::AffineTransform& transform) override
    {
        juce::Rectangle<float> area;
        const auto font = getFont();
        for (const auto& position : positions)
        {
            const juce::Rectangle<float> glyph(position.x, position.y - font.getAscent(), font.getHeight(),
                                               font.getHeight());
            area = area.isEmpty() ? glyph : area.getUnion(glyph);
        }
        glyphRuns.push_back(
            {{glyphs.begin(), glyphs.end()}, font, fills.back().colour, area.transformedBy(transform)});
        LowLevelGraphicsSoftwareRenderer::drawGlyphs(glyphs, positions, transform);
    }

    // The runs that spell `text` in `font`.
    std::vector<GlyphRun> runsOf(const juce::String& text, const juce::Font& font) const
    {
        const auto expected = glyphsOf(text, font);
        std::vector<GlyphRun> matching;
        for (const auto& run : glyphRuns)
            if (run.glyphs == expected && run.font == font)
                matching.push_back(run);
        return matching;
    }

    // The glyphs the renderer is given for `text` in `font`, found by drawing it on its own.
    static std::vector<juce::uint16> glyphsOf(const juce::String& text, const juce::Font& font)
    {
        RecordingRenderer recorder(juce::Image(juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType()));
        juce::Graphics g(recorder);
        g.setFont(font);
        g.drawText(text, juce::Rectangle<float>(0.0f, 0.0f, 10000.0f, 100.0f),
                   juce::Justification::centredLeft, false);
        std::vector<juce::uint16> glyphs;
        for (const auto& run : recorder.glyphRuns)
            glyphs.insert(glyphs.end(), run.glyphs.begin(), run.glyphs.end());
        return glyphs;
    }

    std::vector<GlyphRun> glyphRuns;
    std::vector<GradientFill> gradientFills;

private:
    std::vector<juce::FillType> fills{juce::FillType()};
};

// Paints a component and its children into an image of its size, recording what was drawn.
struct Rendering
{
    explicit Rendering(juce::Component& component, juce::Colour backdrop = juce::Colours::transparentBlack)
        : image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()),
                true, juce::SoftwareImageType()),
          renderer(image)
    {
        juce::Graphics g(renderer);
        g.fillAll(backdrop);
        component.paintEntireComponent(g, false);
    }

    juce::Image image;
    RecordingRenderer renderer;
};

// A configuration folder of the test's own: XDG_CONFIG_HOME points into a fresh temporary folder while
// it exists.
class PrivateConfig
{
public:
    PrivateConfig()
    {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            saved = previous;
        ::setenv("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
        folder.getFile().createDirectory();
    }

    ~PrivateConfig()
    {
        folder.getFile().deleteRecursively();
        if (saved.has_value())
            ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    juce::File settingsFile() const
    {
        return folder.getFile().getChildFile("quince-lantern-cloister").getChildFile("editor.settings");
    }

private:
    juce::TemporaryFile folder;
    std::optional<std::string> saved;
};

// A processor and an editor on it, as a host opens them.
struct OpenEditor
{
    explicit OpenEditor(int instrument = bagpipes)
    {
        setFromHost(processor, "instrument", static_cast<float>(instrument));
        editor = std::make_unique<CloisterEditor>(processor);
    }

    CloisterProcessor processor;
    std::unique_ptr<CloisterEditor> editor;
};
// A host's audio thread: processes blocks of the processor continuously until destroyed.
// `midiForBlock` may fill each block's MIDI.
class RunningAudio
{
public:
    explicit RunningAudio(CloisterProcessor& processor,
                          std::function<void(juce::MidiBuffer&, int block)> midiForBlock = {})
        : thread(
              [this, &processor, midiForBlock]
              {
                  juce::AudioBuffer<float> buffer(2, 256);
                  juce::MidiBuffer midi;
                  for (int block = 0; running.load(); ++block)
                  {
                      midi.clear();
                      if (midiForBlock)
                          midiForBlock(midi, block);
                      processor.processBlock(buffer, midi);
                      blocks.fetch_add(1);
                  }
              })
    {
    }

    ~RunningAudio()
    {
        running.store(false);
        thread.join();
    }

    // Waits until `count` more blocks have run; false if that took more than five seconds.
    bool waitForBlocks(int count) const
    {
        const int target = blocks.load() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (blocks.load() < target && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        return blocks.load() >= target;
    }

private:
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};
} // namespace editor_test
