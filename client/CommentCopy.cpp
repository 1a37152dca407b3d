#include "client/CommentCopy.h"

#include "platform/rtl/AtomicFile.h"
#include "platform/win/CodePage.h"

namespace {

// Every CR LF, and every CR alone, becomes an LF.
std::string WithLfLineEnds(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            lines += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            lines += '\n';
    }
    return lines;
}

std::string CommentCopy(std::string_view fetched) {
    std::optional<std::string> text = win::Cp932ToUtf8(fetched);
    return text ? WithLfLineEnds(*text) : std::string(fetched);
}

}  // namespace

void WriteCommentCopy(std::string_view fetched, const std::string& path) {
    const std::string copy = CommentCopy(fetched);
    AtomicFile file(path);
    file.WriteBuffer(copy.data(), static_cast<int64_t>(copy.size()));
    file.Commit();
}
