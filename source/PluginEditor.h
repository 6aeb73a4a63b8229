#pragma once

// The processor's createEditor() finds the editor here; it lives in source/editor/.
#include "editor/CloisterEditor.h"
