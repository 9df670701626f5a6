// libFuzzer entry point of the "browse" harness.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qm::fuzz::Harness harness = qm::fuzz::FindHarness("browse");
  return qm::fuzz::RunOrAbort(harness, data, size);
}
