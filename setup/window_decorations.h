#pragma once
// What a window manager is asked to draw around a window. For a window with
// a title and no buttons Qt sends only the Motif "functions" hint, so window
// managers that follow the Motif hints draw their default decorations,
// minimize and maximize included; the "decorations" hint is added here.
#include <QWidget>

namespace setup {

// Asks for a border and a title only (no window menu, minimize or maximize
// button) and offers only moving, on X11; does nothing on other platforms.
// Call it each time the window is about to be shown: Qt writes its own hints
// again when the window is created or its flags change.
void RequestTitleOnlyDecorations(QWidget* Window);

}  // namespace setup
