#include "platform/win/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace win {

namespace {

// iconv descriptors are not thread-safe; one per thread and direction.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Convert(std::string_view in, const ConvertedPiece& piece) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, ConversionPieceBytes> out;
        const char* const end = in.data() + in.size();
        char* src = const_cast<char*>(in.data());
        while (true) {
            char* dst = out.data();
            size_t dstLeft = out.size();
            // The input goes in slices as well: sanitizers check all the input iconv is handed at every call, which
            // made a long text's conversion take time in the square of its length.
            const size_t rest = static_cast<size_t>(end - src);
            size_t srcLeft = std::min(rest, ConversionPieceBytes);
            // With the input all read, one more call writes what a stateful encoding may still hold back.
            const bool last = rest == 0;
            size_t r = last ? iconv(cd_, nullptr, nullptr, &dst, &dstLeft) : iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;
            const size_t done = out.size() - dstLeft;
            if (r == static_cast<size_t>(-1)) {
                // The piece is full, or a character runs on into the next slice (a slice is longer than any character,
                // so either way something was done); else the text is not representable or is cut short.
                const bool goesOn = (error == E2BIG && done > 0) || (error == EINVAL && src + srcLeft < end);
                if (!goesOn)
                    return false;
            }
            if (done > 0)
                piece({out.data(), done});
            if (last && r != static_cast<size_t>(-1))
                return true;
        }
    }

private:
    iconv_t cd_;
};

Converter& ToCp932() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& FromCp932() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter;
}

std::optional<std::string> Whole(Converter& converter, std::string_view in) {
    std::string out;
    out.reserve(in.size());
    if (!converter.Convert(in, [&out](std::string_view piece) { out += piece; }))
        return std::nullopt;
    return out;
}

}  // namespace

bool Cp932ToUtf8(std::string_view cp932, const ConvertedPiece& piece) {
    return FromCp932().Convert(cp932, piece);
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    return Whole(ToCp932(), utf8);
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
    return Whole(FromCp932(), cp932);
}

bool IsCp932Encodable(std::string_view utf8) {
    return Utf8ToCp932(utf8).has_value();
}

bool RoundTripsCp932(std::string_view utf8) {
    std::optional<std::string> bytes = Utf8ToCp932(utf8);
    return bytes && Cp932ToUtf8(*bytes) == utf8;
}

}  // namespace win
