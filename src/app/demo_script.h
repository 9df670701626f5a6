// The scripted session behind the hidden --demo-script option.
#pragma once

#include <functional>
#include <memory>

#include "app/converter_app.h"
#include "app/converter_dlg.h"

namespace qm {

// The services the scripted session answers with: the file and folder
// choosers return the script's paths; message boxes are recorded and
// answered at once.
struct DemoServices {
  std::shared_ptr<ScriptedMessageBoxes> boxes = std::make_shared<ScriptedMessageBoxes>();
  std::shared_ptr<ScriptedFileDialogs> files = std::make_shared<ScriptedFileDialogs>();
};

DemoServices MakeDemoServices(const DemoScript& demo);

// Drives `dialog` from its event loop: choose the source and the folder,
// convert, pause, resume, wait for the end, then close. Saves idle, paused,
// running and finished pictures. `done` gets whether every picture was saved.
void StartDemo(CConverterDlg& dialog, const DemoScript& demo, DemoServices services,
               std::function<void(bool)> done);

}  // namespace qm
