/*
 * Keeps one decoder state, built at the first call.
 */
#include "codec/decoder_state.h"

namespace qm {

DecoderState& ProcessDecoderState() {
  static DecoderState state;
  return state;
}

}  // namespace qm
