#include "PluginEditor.h"

CloisterEditor::CloisterEditor(CloisterProcessor& p) : AudioProcessorEditor(p), processor(p)
{
    setSize(720, 540);
    processor.setKeyboardState(&keyboardState);
}

CloisterEditor::~CloisterEditor()
{
    processor.setKeyboardState(nullptr);
}
