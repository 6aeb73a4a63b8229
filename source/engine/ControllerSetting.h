#pragma once

#include <atomic>

// Which MIDI controllers the instrument follows. `design` acts on the mod wheel and the all-off
// messages alone; `expressive` adds, per channel, the sustain and sostenuto pedals and the gains of
// channel volume, expression and breath.
enum class ControllerMode
{
    design,
    expressive
};

// The setting as the user chose it: read by every block, written by the editor, a restored state or
// the renderer. Saved with the state only when it is not `design`.
class ControllerSetting
{
public:
    ControllerMode get() const { return mode.load(std::memory_order_relaxed); }

    void set(ControllerMode newMode)
    {
        if (mode.exchange(newMode, std::memory_order_relaxed) != newMode)
            changes.fetch_add(1, std::memory_order_relaxed);
    }

    // Counts the changes, so a view can see when to redraw.
    int revision() const { return changes.load(std::memory_order_relaxed); }

private:
    std::atomic<ControllerMode> mode{ControllerMode::design};
    std::atomic<int> changes{0};
};
