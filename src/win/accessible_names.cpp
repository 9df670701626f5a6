#include "win/accessible_names.h"

// The annotation interface's identifiers are defined in this unit, as the
// accessibility header expects.
#include <initguid.h>
#include <oleacc.h>

#include "win/win_text.h"

namespace qm::win {

bool AccessibleNames::Name(HWND control, const std::string& name) {
  if (!control) return false;
  if (!service_ &&
      FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&service_)))) {
    service_ = nullptr;
    return false;
  }
  // The control's client object, the control itself (not one of its
  // children), is what a reader asks for when the control takes the focus.
  const HRESULT set = service_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT),
                                               CHILDID_SELF, PROPID_ACC_NAME, Widen(name).c_str());
  if (FAILED(set)) return false;
  named_.push_back(control);
  return true;
}

void AccessibleNames::Clear() {
  if (!service_) return;
  const MSAAPROPID names[] = {PROPID_ACC_NAME};
  for (const HWND control : named_) {
    service_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, names, 1);
  }
  named_.clear();
  service_->Release();
  service_ = nullptr;
}

}  // namespace qm::win
