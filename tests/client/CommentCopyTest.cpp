// The comment's copy beside a received trunk: what it holds, and how little memory writing it takes beyond the
// fetched bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/CommentCopy.h"
#include "platform/rtl/Streams.h"
#include "platform/win/CodePage.h"
#include "tests/support/PeakHeap.h"
#include "tests/support/TestEnvironment.h"

namespace {

using tarvo::test::PeakHeap;
using tarvo::test::ReadFile;

class CommentCopyTest : public tarvo::test::TarvoTest {
protected:
    std::string Path(const std::string& trunk) const { return sandbox().work + "コメント_" + trunk + ".txt"; }
};

// Lines of at least `size` bytes of code page 932 mixing what the copy treats differently: half-width kana (one
// byte that becomes three, most of the text, so the UTF-8 is more than twice as long), kanji, ASCII, CR LF and
// lone CRs; and the same lines as the copy should hold them.
struct MixedComment {
    std::string fetched;
    std::string copy;
};
MixedComment MixedLines(size_t size) {
    const std::string line = "ｶﾀｶﾅﾃｷｽﾄのﾒﾓ 漢字 ab\r\nｱｲｳｴｵｶｷｸｹｺ\r";
    const std::string fetchedLine = *win::Utf8ToCp932(line);
    const std::string copyLine = "ｶﾀｶﾅﾃｷｽﾄのﾒﾓ 漢字 ab\nｱｲｳｴｵｶｷｸｹｺ\n";
    MixedComment comment;
    comment.fetched.reserve(size + fetchedLine.size());
    while (comment.fetched.size() < size) {
        comment.fetched += fetchedLine;
        comment.copy += copyLine;
    }
    return comment;
}

// What the writer makes of text handed over in these pieces.
std::string WrittenInPieces(const std::vector<std::string_view>& pieces) {
    TMemoryStream stream;
    LfLineEndsWriter lines(stream);
    for (std::string_view piece : pieces)
        lines.Write(piece);
    lines.Finish();
    return {reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

TEST(LfLineEndsWriterTest, LineEndsBecomeOneLfWhereverThePiecesSplitThem) {
    const std::string_view text = "a\r\nb\rc\r\r\nd\n\re\r\n\r";
    const std::string lines = "a\nb\nc\n\nd\n\ne\n\n";
    EXPECT_EQ(WrittenInPieces({text}), lines);
    // Every cut into three pieces, empty ones too: between a CR and its LF, and with nothing between the two.
    for (size_t i = 0; i <= text.size(); ++i)
        for (size_t j = i; j <= text.size(); ++j)
            EXPECT_EQ(WrittenInPieces({text.substr(0, i), text.substr(i, j - i), text.substr(j)}), lines)
                << "cut at " << i << " and " << j;
    EXPECT_EQ(WrittenInPieces({"\r", "", "\n"}), "\n");
    EXPECT_EQ(WrittenInPieces({"\r", "\r"}), "\n\n");
    EXPECT_EQ(WrittenInPieces({}), "");
}

TEST_F(CommentCopyTest, ACrEndingOneConvertedPieceAndAnLfStartingTheNextGiveOneLf) {
    // ASCII fills the conversion's pieces to the last byte, so the CR ends the first piece.
    const std::string before(win::ConversionPieceBytes - 1, 'a');
    const std::string kana = *win::Utf8ToCp932("ｶﾅ");
    for (auto [after, copied] : {std::pair{"\n" + kana + "\r\n", "\nｶﾅ\n"}, {kana + "\r", "\nｶﾅ\n"}}) {
        const std::string fetched = before + "\r" + after;
        std::vector<std::string> pieces;
        ASSERT_TRUE(win::Cp932ToUtf8(fetched, [&pieces](std::string_view piece) { pieces.emplace_back(piece); }));
        ASSERT_EQ(pieces.size(), 2u);
        ASSERT_EQ(pieces[0].back(), '\r');
        WriteCommentCopy(fetched, Path("split"));
        const std::string copy = ReadFile(Path("split"));
        EXPECT_TRUE(copy.starts_with(before));
        EXPECT_EQ(copy.substr(std::min(before.size(), copy.size())), copied);
    }
}

TEST_F(CommentCopyTest, BytesThatAreNoCodePage932PastTheFirstPiecesLeaveTheCopyAsFetched) {
    std::string good;
    while (good.size() < 3 * win::ConversionPieceBytes)
        good += *win::Utf8ToCp932("ｶﾅと漢字\r\nascii\r");
    // A byte pair code page 932 has no character for between good text, and a lead byte cut short at the end.
    for (const std::string& fetched : {good + "\x85\x40" + good, good + "\x83"}) {
        WriteCommentCopy(fetched, Path("odd"));
        EXPECT_TRUE(ReadFile(Path("odd")) == fetched);
    }
}

TEST_F(CommentCopyTest, WritingTheCopyTakesLittleMemoryBeyondTheFetchedBytes) {
    if (!PeakHeap::Measurable())
        GTEST_SKIP() << "the heap's peak is counted from the blocks a sanitizer's allocator reports, and this build "
                        "has no sanitizer";
    const MixedComment comment = MixedLines(8 << 20);
    // The same text with a byte code page 932 has no character for near its end: it is found only once nearly all
    // of the text has been read.
    const std::string broken = comment.fetched + "\x85\x40\r\n";
    const int64_t limit = static_cast<int64_t>(comment.fetched.size() / 4);
    for (const std::string* fetched : {&comment.fetched, &broken}) {
        SCOPED_TRACE(fetched == &broken ? "no code page 932" : "code page 932");
        int64_t peak = 0;
        {
            PeakHeap heap;
            WriteCommentCopy(*fetched, Path("big"));
            peak = heap.Peak();
        }
        EXPECT_LT(peak, limit) << "the heap rose by " << peak << " bytes writing the copy of a comment of "
                               << fetched->size();
        EXPECT_TRUE(ReadFile(Path("big")) == (fetched == &broken ? broken : comment.copy));
    }
}

}  // namespace
