// What the idle open editor costs per animation frame. The overlay ticks about 30 times a second;
// each tick marks the rows its sweep band leaves and enters for repainting, and the window then paints
// the editor and all its children within those rows. Here each iteration does one tick and paints
// what it marked, with the software renderer into an image the size of the editor, as the window does
// on Linux. For comparison, the whole editor painted at once, as after opening or an instrument change.
#include "DirtyAreas.h"
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
struct IdleEditor
{
    IdleEditor(int instrument, bool keyboardShown)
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
        dirty = new DirtyAreas(*editor);
        editor->setCachedComponentImage(dirty); // the editor owns it
    }

    CloisterProcessor processor;
    std::unique_ptr<CloisterEditor> editor;
    CRTOverlay* overlay = nullptr;
    DirtyAreas* dirty = nullptr;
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

// range(0): the instrument (BAGPIPES shows the DRONE toggle); range(1): 1 with the keyboard shown.
void BM_AnimationFrame(benchmark::State& state)
{
    IdleEditor idle(static_cast<int>(state.range(0)), state.range(1) != 0);
    juce::Image frame(juce::Image::RGB, idle.editor->getWidth(), idle.editor->getHeight(), true,
                      juce::SoftwareImageType());
    measureFrames(state,
                  [&]
                  {
                      idle.overlay->timerCallback();
                      idle.dirty->repaintInto(frame);
                      benchmark::DoNotOptimize(frame.getPixelAt(360, 270));
                  });
}
BENCHMARK(BM_AnimationFrame)
    ->ArgNames({"instrument", "keyboard"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_WholeEditorFrame(benchmark::State& state)
{
    IdleEditor idle(static_cast<int>(state.range(0)), state.range(1) != 0);
    juce::Image frame(juce::Image::RGB, idle.editor->getWidth(), idle.editor->getHeight(), true,
                      juce::SoftwareImageType());
    measureFrames(state,
                  [&]
                  {
                      idle.overlay->timerCallback();
                      juce::Graphics g(frame);
                      idle.editor->paintEntireComponent(g, true);
                      benchmark::DoNotOptimize(frame.getPixelAt(360, 270));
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
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
