// Draws the editor headless with JUCE's software renderer and writes PNG pictures of it:
// editor-<instrument>.png for every instrument, editor.png for the README (BAGPIPES with the drone
// on), the same at 200 % zoom as editor-200.png, editor-keyboard.png with the on-screen keyboard
// shown and editor-tuning.png with a historical temperament in the header. Zooms given after the folder
// add editor-zoom-<percent>.png, the README's picture at each.
#include "editor/CloisterEditor.h"

#include <iostream>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}

void setParameter(CloisterProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

juce::ToggleButton* toggleNamed(juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(child);
            toggle != nullptr && toggle->getButtonText() == text)
            return toggle;
    return nullptr;
}

// Opens an editor on the processor as it stands, lets `prepare` change it, and writes its picture at
// `scale` device pixels per logical pixel.
template <typename Prepare>
bool snapshot(CloisterProcessor& processor, const juce::File& file, Prepare&& prepare, float scale = 1.0f)
{
    CloisterEditor editor(processor);
    prepare(editor);
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
    const bool written = writePng(image, file);
    std::cout << (written ? "wrote " : "could not write ") << file.getFullPathName() << '\n';
    return written;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: cloister-snapshot <output folder> [zoom percent...]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << '\n';
        return 1;
    }

    CloisterProcessor processor;
    const auto& instruments = processor.parameters.getParameter("instrument")->getAllValueStrings();
    const auto nothingToChange = [](CloisterEditor&) {};
    bool ok = true;

    for (int instrument = 0; instrument < instruments.size(); ++instrument)
    {
        setParameter(processor, "instrument", static_cast<float>(instrument));
        const auto name = "editor-" + instruments[instrument].toLowerCase() + ".png";
        ok = snapshot(processor, folder.getChildFile(name), nothingToChange) && ok;
    }

    setParameter(processor, "instrument", 0.0f);
    setParameter(processor, "droneOn", 1.0f);
    ok = snapshot(processor, folder.getChildFile("editor.png"), nothingToChange) && ok;
    ok = snapshot(processor, folder.getChildFile("editor-200.png"), nothingToChange, 2.0f) && ok;
    for (int k = 2; k < argc; ++k)
    {
        const int percent = juce::String(argv[k]).getIntValue();
        ok = snapshot(processor, folder.getChildFile("editor-zoom-" + juce::String(percent) + ".png"),
                      nothingToChange, static_cast<float>(percent) / 100.0f) &&
             ok;
    }

    ok = snapshot(processor, folder.getChildFile("editor-keyboard.png"),
                  [](CloisterEditor& editor)
                  {
                      if (auto* keys = toggleNamed(editor, "KEYS"))
                          keys->setToggleState(true, juce::sendNotificationSync);
                  }) &&
         ok;

    // The header's tuning control showing a historical temperament at baroque pitch.
    auto baroque = processor.tuning.get();
    baroque.temperament = Temperament::Id::werckmeister3;
    baroque.referencePitch = 415.0;
    processor.tuning.set(baroque);
    setParameter(processor, "instrument", static_cast<float>(CloisterProcessor::organ));
    setParameter(processor, "droneOn", 0.0f);
    ok = snapshot(processor, folder.getChildFile("editor-tuning.png"), nothingToChange) && ok;

    return ok ? 0 : 1;
}
