// The scripted session behind the hidden --demo-script option.
#pragma once

#include <functional>
#include <memory>

#include "app/converter_app.h"
#include "app/converter_dlg.h"
#include "app/workbench_window.h"

namespace qm {

// The services of the scripted session: the toolkit's own message boxes,
// which the session answers with keys; the choosers are never opened.
struct DemoServices {
  std::shared_ptr<MessageBoxes> boxes = std::make_shared<QtMessageBoxes>();
  std::shared_ptr<ScriptedFileDialogs> files = std::make_shared<ScriptedFileDialogs>();
};

DemoServices MakeDemoServices(const DemoScript& demo);

// Drives `dialog` from its event loop with keys alone, once the paths are
// typed: convert, pause, resume, answer the result box, ask to leave and
// answer Yes. Saves a picture at each step (idle, running, paused, the
// result box, finished, the exit question). `done` gets whether every
// picture was saved and every key found a control to take it.
void StartDemo(CConverterDlg& dialog, const DemoScript& demo, DemoServices services,
               std::function<void(bool)> done);

// Drives `window` once its archive is open: waits for every row, selects
// the rows in order until one previews as a picture, saves a picture of the
// window as `shot` and closes the window. `done` gets whether the picture
// was saved.
void StartWorkbenchDemo(WorkbenchWindow& window, const QString& shot,
                        std::function<void(bool)> done);

}  // namespace qm
