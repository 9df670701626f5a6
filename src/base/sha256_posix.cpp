// SHA-256 through nettle.
#include <nettle/sha2.h>

#include "base/sha256.h"

namespace qm {

struct Sha256::State {
  sha256_ctx ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->ctx); }
Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, so it never reaches nettle.
  if (!bytes.empty()) sha256_update(&state_->ctx, bytes.size(), bytes.data());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  // nettle also resets the context here, so a later Update() would start a new hash.
  sha256_digest(&state_->ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace qm
