// The names that screen readers say for a window's controls in place of
// their captions (a browse button's "..."), given through the system's
// accessibility annotations of a window: the caption is drawn as before,
// and every client of the accessibility interfaces reads the name.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct IAccPropServices;

namespace qm::win {

class AccessibleNames {
 public:
  AccessibleNames() = default;
  AccessibleNames(const AccessibleNames&) = delete;
  AccessibleNames& operator=(const AccessibleNames&) = delete;
  ~AccessibleNames() { Clear(); }

  // Gives `control` the name `name` (UTF-8). False where the system cannot
  // annotate it: COM is not started on this thread, or its annotation
  // service does not offer the name. The control then keeps its caption as
  // its name.
  bool Name(HWND control, const std::string& name);
  // Takes every name given back. Call it while the controls still exist:
  // the system keeps an annotation until it is cleared, and a later window
  // may be given the same handle.
  void Clear();

 private:
  IAccPropServices* service_ = nullptr;
  std::vector<HWND> named_;
};

}  // namespace qm::win
