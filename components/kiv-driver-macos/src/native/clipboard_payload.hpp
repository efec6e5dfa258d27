#pragma once
// The clipboard snapshot payload: standard Base64 (with padding, no line
// breaks) of the compact JSON {"items":[{type: Base64 of data, ...}, ...]}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/platform/pasteboard.hpp"

namespace kiv::driver_macos::native {

std::string nativeBase64Encode(const std::vector<std::uint8_t>& bytes);
// Strict: only the standard alphabet, a length that is a multiple of 4 and
// correct padding; anything else gives none.
std::optional<std::vector<std::uint8_t>> nativeBase64Decode(std::string_view text);

std::string encodeClipboardPayload(const kiv::platform::PasteboardContents& contents);

// Why a payload cannot be restored: the failure message of restore_clipboard.
// Every item is checked before the contents are given back, so a bad payload
// never reaches the clipboard.
kiv::base::Result<kiv::platform::PasteboardContents> decodeClipboardPayload(std::string_view payload);

}  // namespace kiv::driver_macos::native
