#pragma once
// The copy of a trunk's comment kept beside its received files.

#include <string>
#include <string_view>

class TStream;

// Writes the comment's fetched bytes to path as its reader here opens text: UTF-8 with LF line ends (every
// CR LF and every lone CR an LF) when all of them are code page 932, else unchanged, since any reading of them
// would lose some. Beyond the fetched bytes it needs only small buffers of fixed size. The file is written
// aside and renamed; raises EStreamError when it cannot be written.
void WriteCommentCopy(std::string_view fetched, const std::string& path);

// Writes text to a stream with every CR LF and every lone CR as an LF, the text coming in pieces: a CR that
// ends one piece waits for the next to tell which of the two it is.
class LfLineEndsWriter {
public:
    explicit LfLineEndsWriter(TStream& target) : target_(target) {}
    void Write(std::string_view piece);
    // Writes the LF of a CR that ended the last piece.
    void Finish();

private:
    TStream& target_;
    std::string lines_;  // one piece's worth, its room kept for the next
    bool heldCr_ = false;
};
