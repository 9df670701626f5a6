// Texts of the picture decoders. UTF-8. Every message ends with the
// decoder's name in full-width parentheses.
#pragma once

namespace qm {

inline constexpr char kMsgReadCF[] = "未対応の形式です（ReadCF）";
inline constexpr char kMsgReadCX[] = "未対応の形式です（ReadCX）";
inline constexpr char kMsgReadCB[] = "未対応の形式です（ReadCB）";
inline constexpr char kMsgReadCBSize[] = "未対応のサイズです（ReadCB）";
inline constexpr char kMsgReadMC[] = "未対応の形式です（ReadMC）";
inline constexpr char kMsgReadCP[] = "未対応の形式です（ReadCP）";

// A picture or decode buffer above the job's picture limit
// (image/picture_alloc.h); storage the allocator refuses under the limit is
// kMsgOutOfMemory. A pixel block's palette throws neither: its frames are
// logged as files not written.
inline constexpr char kMsgReadCFTooLarge[] = "画像が大きすぎます（ReadCF）";
inline constexpr char kMsgReadCXTooLarge[] = "画像が大きすぎます（ReadCX）";
inline constexpr char kMsgReadCPTooLarge[] = "画像が大きすぎます（ReadCP）";
inline constexpr char kMsgReadCBTooLarge[] = "画像が大きすぎます（ReadCB）";

}  // namespace qm
