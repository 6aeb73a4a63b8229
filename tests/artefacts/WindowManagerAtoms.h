#pragma once

// A desktop's window manager creates WM_PROTOCOLS and its kin; JUCE's windows name them without
// creating them, and the test run's bare virtual display has none. This creates them as a window
// manager would and keeps its connection open while it lives, since a display server with no
// clients left starts afresh and forgets them. Does nothing without a display.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    void* display;
};
