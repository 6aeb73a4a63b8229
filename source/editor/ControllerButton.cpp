/*
 * Supplies the header's MIDI-controller button: its shown text, its mode menu and the handling of
 * a chosen item, all read from one table of modes kept in ControllerMode's order. The button reads
 * and writes the shared ControllerSetting and gives HeaderButton that setting's revision.
 */
#include "editor/ControllerButton.h"

namespace
{
struct ModeItem
{
    ControllerMode mode;
    const char* shown;
    const char* menuText;
};
// In ControllerMode's order; a menu item's id is its index here plus one.
const ModeItem modeItems[] = {
    {ControllerMode::design, "DESIGN", "Design: the mod wheel and all-notes-off only"},
    {ControllerMode::expressive, "EXPRESSIVE", "Expressive: pedals, volume, expression and breath too"}};
} // namespace

ControllerButton::ControllerButton(ControllerSetting& controllers)
    : HeaderButton(controllers.revision(), juce::Justification::centredLeft), setting(controllers)
{
}

juce::String ControllerButton::text() const
{
    // Indexes the table by the mode's underlying value, which is why the table must keep
    // ControllerMode's order.
    return juce::String("MIDI://") + modeItems[static_cast<size_t>(setting.get())].shown;
}

juce::PopupMenu ControllerButton::menu() const
{
    juce::PopupMenu m;
    for (size_t k = 0; k < std::size(modeItems); ++k)
        m.addItem(static_cast<int>(k) + 1, modeItems[k].menuText, true, modeItems[k].mode == setting.get());
    return m;
}

int ControllerButton::preferredWidth()
{
    int widest = 0;
    for (const auto& item : modeItems)
        widest = std::max(widest, widthFor(juce::String("MIDI://") + item.shown));
    return widest;
}

void ControllerButton::choose(int itemId)
{
    // Ids outside 1 to 2, such as 0 for a dismissed menu, change nothing.
    if (itemId < 1 || itemId > static_cast<int>(std::size(modeItems)))
        return;
    setting.set(modeItems[itemId - 1].mode);
    repaint();
}
