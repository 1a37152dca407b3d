/*
 * Writes a fetched comment to a file, first running the conversion with its output discarded to
 * learn whether the bytes are code page 932. If they are, a second pass streams UTF-8 through
 * LfLineEndsWriter, which turns CR LF and lone CR into LF even when a CR ends one piece; if not,
 * the raw bytes are written. Commit comes last.
 */
#include "client/CommentCopy.h"

#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/CodePage.h"

void WriteCommentCopy(std::string_view fetched, const std::string& path) {
    AtomicFile file(path);
    // Which of the two the copy is must be known before any of it is written: a first reading keeps nothing.
    if (win::Cp932ToUtf8(fetched, [](std::string_view) {})) {
        LfLineEndsWriter lines(file);
        if (!win::Cp932ToUtf8(fetched, [&lines](std::string_view piece) { lines.Write(piece); }))
            throw EConvertError("The comment was code page 932 at its first reading and not at its second");
        lines.Finish();
    } else {
        file.WriteBuffer(fetched.data(), static_cast<int64_t>(fetched.size()));
    }
    file.Commit();
}

void LfLineEndsWriter::Write(std::string_view piece) {
    lines_.clear();
    lines_.reserve(piece.size() + 1);
    for (char c : piece) {
        if (heldCr_) {
            heldCr_ = false;
            lines_ += '\n';
            // A held CR followed by LF yields one LF: pieces "a\r" then "\nb" write "a", then
            // "\nb".
            if (c == '\n')
                continue;
        }
        if (c == '\r')
            heldCr_ = true;
        else
            lines_ += c;
    }
    target_.WriteBuffer(lines_.data(), static_cast<int64_t>(lines_.size()));
}

void LfLineEndsWriter::Finish() {
    // A CR that ended the last piece still owes its LF.
    if (heldCr_)
        target_.WriteBuffer("\n", 1);
    heldCr_ = false;
}
