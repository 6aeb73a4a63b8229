// What the idle open editor costs per animation frame. The overlay ticks about 30 times a second;
// each tick marks the rows its sweep band leaves and enters for repainting, and the window then paints
// the editor within those rows. Here each iteration does one tick and paints what it marked, with the
// software renderer into an image the size of the editor, as the window does on Linux.
//
// BM_AnimationFrame shows the editor as hosts and the standalone app do, inside a window's component,
// where it paints through its picture cache. BM_AnimationFrameUncached paints the editor and all its
// children within the marked rows, as it does when it is itself the top of a window (and as every frame
// was painted before the cache). For comparison, the whole editor painted at once, as after opening.
#include "DirtyAreas.h"
#include "editor/CloisterEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
struct IdleEditor
{
    IdleEditor(int instrument, bool keyboardShown, bool throughCache)
    {
        auto* parameter = processor.parameters.getParameter("instrument");
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(instrument)));
        editor = std::make_unique<CloisterEditor>(processor);
        for (auto* child : editor->getChildren())
        {
            if (auto* toggle = dynamic_cast<juce::ToggleButton*>(child))
                if (toggle->getButtonText() == "KEYS")
                    toggle->setToggleState(keyboardShown, juce::sendNotificationSync);
            if (auto* crt = dynamic_cast<CRTOverlay*>(child))
                overlay = crt;
        }
        editor->setVisible(true);
        window.setSize(editor->getWidth(), editor->getHeight());
        if (throughCache)
        {
            window.addAndMakeVisible(*editor);
            window.setVisible(true);
        }
        auto& top = throughCache ? window : static_cast<juce::Component&>(*editor);
        dirty = new DirtyAreas(top);
        top.setCachedComponentImage(dirty); // the component owns it
        frame = juce::Image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true,
                            juce::SoftwareImageType());
        dirty->areas.add(top.getLocalBounds());
        dirty->repaintInto(frame); // the first frame, which fills the cache
    }

    CloisterProcessor processor;
    std::unique_ptr<CloisterEditor> editor;
    juce::Component window;
    CRTOverlay* overlay = nullptr;
    DirtyAreas* dirty = nullptr;
    juce::Image frame;
};

// Reports the frame cost as a share of one core at 30 frames a second.
template <typename PaintOneFrame> void measureFrames(benchmark::State& state, PaintOneFrame&& paintOneFrame)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        paintOneFrame();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["percent_of_core_at_30fps"] =
        30.0 * 100.0 * elapsed.count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void animationFrames(benchmark::State& state, bool throughCache)
{
    IdleEditor idle(static_cast<int>(state.range(0)), state.range(1) != 0, throughCache);
    measureFrames(state,
                  [&]
                  {
                      idle.overlay->timerCallback();
                      idle.dirty->repaintInto(idle.frame);
                      benchmark::DoNotOptimize(idle.frame.getPixelAt(360, 270));
                  });
}

// range(0): the instrument (BAGPIPES shows the DRONE toggle); range(1): 1 with the keyboard shown.
void BM_AnimationFrame(benchmark::State& state)
{
    animationFrames(state, true);
}
BENCHMARK(BM_AnimationFrame)
    ->ArgNames({"instrument", "keyboard"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_AnimationFrameUncached(benchmark::State& state)
{
    animationFrames(state, false);
}
BENCHMARK(BM_AnimationFrameUncached)
    ->ArgNames({"instrument", "keyboard"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_WholeEditorFrame(benchmark::State& state)
{
    IdleEditor idle(static_cast<int>(state.range(0)), state.range(1) != 0, false);
    measureFrames(state,
                  [&]
                  {
                      idle.overlay->timerCallback();
                      juce::Graphics g(idle.frame);
                      idle.editor->paintEntireComponent(g, true);
                      benchmark::DoNotOptimize(idle.frame.getPixelAt(360, 270));
                  });
}
BENCHMARK(BM_WholeEditorFrame)
    ->ArgNames({"instrument", "keyboard"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // A configuration folder that does not exist: the editors open at 100 %, whatever zoom the user chose.
    const juce::TemporaryFile noConfig;
    ::setenv("XDG_CONFIG_HOME", noConfig.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
