// The toolkit's own texts (the buttons of message boxes, the file and folder
// choosers) in the window's language.
#pragma once

namespace qm {

// Loads the toolkit's translations into the chosen language (Japanese for
// the source texts) from its translations folder and installs them for the
// whole program, once. Returns whether they were found; without them, and
// for English, the toolkit's dialogs keep their English texts.
bool InstallToolkitTranslations();

}  // namespace qm
