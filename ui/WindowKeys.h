#pragma once

class QWidget;

namespace obrindel {

// The keys a desktop user expects of a window, from whichever control has the focus: Ctrl+Q and
// Ctrl+W, and whatever else the platform binds to quitting or closing, close it; Return and Enter
// press the focused push button, as Space does. Call it once the window's buttons exist.
void AddWindowKeys(QWidget* window);

}  // namespace obrindel
