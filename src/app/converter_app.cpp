#include "app/converter_app.h"

#include <memory>

#include "app/converter_dlg.h"
#include "app/demo_script.h"
#include "app/toolkit_translations.h"

namespace qm {

bool CConverterApp::InitInstance() {
  // Common controls and the shell's apartment have no counterpart here: Qt
  // initialises its widgets with the application object, and the folder
  // chooser needs no apartment. Its own dialogs are to speak Japanese.
  InstallToolkitTranslations();
  DialogServices services;
  std::optional<DemoServices> demoServices;
  if (demo_) {
    demoServices = MakeDemoServices(*demo_);
    services.boxes = demoServices->boxes;
    services.files = demoServices->files;
  }
  auto dialog = std::make_unique<CConverterDlg>(std::move(services), nullptr, source_);
  dialog->Create();
  if (demo_) {
    StartDemo(*dialog, *demo_, *demoServices, [this](bool ok) { demoSucceeded_ = ok; });
  }
  dialog->DoModal();
  // Destroying the dialog destroys its share of the job; a conversion still
  // under way is asked to stop and is not waited for beyond a short grace.
  dialog.reset();
  return false;
}

}  // namespace qm
