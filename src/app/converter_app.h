// The application object: opens the main dialog and ends with it.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace qm {

// A scripted session for screenshots: fills the window as a user would,
// converts, and saves pictures of the window into `shotDir`.
struct DemoScript {
  QString source;
  QString destination;
  QString shotDir;
};

class CConverterApp {
 public:
  // Runs the dialog modally until it closes and destroys it; returns false,
  // since the program has nothing to do after the dialog.
  bool InitInstance();

  void SetDemo(DemoScript demo) { demo_ = std::move(demo); }
  // The archive named on the command line, shown as the source.
  void SetSource(std::string source) { source_ = std::move(source); }
  // Whether the scripted session saved every picture.
  bool demoSucceeded() const { return demoSucceeded_; }

 private:
  std::optional<DemoScript> demo_;
  std::string source_;
  bool demoSucceeded_ = false;
};

}  // namespace qm
