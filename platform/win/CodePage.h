#pragma once
// Code page 932 (Shift-JIS as Windows extends it) at the boundaries where its bytes matter: archive entry
// names, FTP arguments and listings, INI and comment files, the password bytes of a key.
// Text that cannot be converted is reported (nullopt), never replaced by "?".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// The most a conversion holds of its result at once when it hands the result on in pieces.
constexpr size_t ConversionPieceBytes = 16 * 1024;
using ConvertedPiece = std::function<void(std::string_view piece)>;

// The text converted and handed to `piece` as it comes, in pieces of 1 to ConversionPieceBytes bytes, so a long
// text's result is never held whole. False when the text cannot be converted; the pieces before the fault have
// been handed on by then. What `piece` raises ends the conversion and goes to the caller.
bool Cp932ToUtf8(std::string_view cp932, const ConvertedPiece& piece);
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);
bool IsCp932Encodable(std::string_view utf8);
// Whether the text's code page 932 form reads back as the very same text. Some characters share bytes with
// others ("〜" and "～") or with the path separator ("¥" is 0x5C): a name holding one would come back as
// another name, so names must pass this, not only IsCp932Encodable.
bool RoundTripsCp932(std::string_view utf8);
// Whether the byte begins a double-byte character (its second byte may look like "\", "]" or a letter).
inline bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace win
