// Text in the game's own encoding, made readable: Shift-JIS (as Windows'
// code page 932 has it, with its extensions) to UTF-8, through the system's
// converter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qm::platform {

// `bytes` as UTF-8; nothing when they do not convert (a byte sequence that
// is no character). A lead byte cut short at the end is left out.
std::optional<std::string> ShiftJisToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace qm::platform
