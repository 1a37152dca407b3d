#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win/CodePage.h"

namespace {

// The pieces a conversion from code page 932 handed on, and whether it converted the whole text.
std::pair<bool, std::vector<std::string>> Cp932Pieces(std::string_view cp932) {
    std::vector<std::string> pieces;
    const bool converted = win::Cp932ToUtf8(cp932, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return {converted, pieces};
}

std::string Repeated(std::string_view text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(CodePageTest, ConvertsBothWays) {
    auto sjis = win::Utf8ToCp932("コメント_a.txt");
    ASSERT_TRUE(sjis);
    EXPECT_EQ(*sjis, "\x83\x52\x83\x81\x83\x93\x83\x67_a.txt");
    EXPECT_EQ(win::Cp932ToUtf8(*sjis), "コメント_a.txt");
    EXPECT_EQ(win::Utf8ToCp932(""), "");
    EXPECT_EQ(win::Utf8ToCp932("～"), "\x81\x60");  // the Windows mapping of the wave dash
}

TEST(CodePageTest, RefusesWhatCannotBeRepresented) {
    EXPECT_FALSE(win::Utf8ToCp932("emoji 😀"));
    EXPECT_FALSE(win::Utf8ToCp932("\xff\xfe"));  // not UTF-8
    EXPECT_FALSE(win::Cp932ToUtf8("\x83"));      // a lead byte cut short
    EXPECT_FALSE(win::IsCp932Encodable("한국어"));
    EXPECT_TRUE(win::IsCp932Encodable("日本語 ascii"));
}

TEST(CodePageTest, OnlyTextThatReadsBackTheSameRoundTrips) {
    EXPECT_TRUE(win::RoundTripsCp932("報告書 2024-04.txt"));
    EXPECT_TRUE(win::RoundTripsCp932(""));
    EXPECT_FALSE(win::RoundTripsCp932("emoji 😀"));
    // Written as the folder separator's byte.
    EXPECT_TRUE(win::IsCp932Encodable("a¥b.txt"));
    EXPECT_FALSE(win::RoundTripsCp932("a¥b.txt"));
    // Of each pair sharing bytes, exactly one reads back as itself.
    for (auto [one, other] : {std::pair{"〜", "～"}, {"‖", "∥"}, {"−", "－"}}) {
        EXPECT_EQ(win::Utf8ToCp932(one), win::Utf8ToCp932(other)) << one;
        EXPECT_NE(win::RoundTripsCp932(one), win::RoundTripsCp932(other)) << one;
    }
}

TEST(CodePageTest, LongTextsConvertWhole) {
    std::string text;
    for (size_t i = 0; i < win::ConversionPieceBytes; ++i)
        text += "あ";
    auto sjis = win::Utf8ToCp932(text);
    ASSERT_TRUE(sjis);
    EXPECT_EQ(sjis->size(), 2 * win::ConversionPieceBytes);
    EXPECT_EQ(win::Cp932ToUtf8(*sjis), text);
}

TEST(CodePageTest, PiecesStayWithinTheBoundWhereTheTextGrowsThreefold) {
    // Half-width kana: one byte in code page 932, three in UTF-8.
    const std::string kana(3 * win::ConversionPieceBytes + 1, '\xB1');
    const auto [converted, pieces] = Cp932Pieces(kana);
    EXPECT_TRUE(converted);
    EXPECT_GE(pieces.size(), 9u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), win::ConversionPieceBytes);
        EXPECT_FALSE(piece.empty());
        joined += piece;
    }
    EXPECT_TRUE(joined == Repeated("ｱ", kana.size()));
    EXPECT_TRUE(win::Cp932ToUtf8(kana) == joined);
    EXPECT_EQ(Cp932Pieces(""), std::pair(true, std::vector<std::string>{}));
}

TEST(CodePageTest, CharactersAstrideTheEdgeOfAPieceConvert) {
    // The input is read in slices of a piece's size: a character may begin in one and end in the next.
    for (size_t ascii = win::ConversionPieceBytes - 3; ascii <= win::ConversionPieceBytes; ++ascii) {
        const std::string utf8 = std::string(ascii, 'a') + "漢字ｶﾅ";
        const std::string cp932 = std::string(ascii, 'a') + *win::Utf8ToCp932("漢字ｶﾅ");
        EXPECT_TRUE(win::Cp932ToUtf8(cp932) == utf8) << ascii;
        EXPECT_TRUE(win::Utf8ToCp932(utf8) == cp932) << ascii;
    }
}

TEST(CodePageTest, AFaultAnywhereInALongTextIsReported) {
    const std::string good = *win::Utf8ToCp932(Repeated("ｶﾅと漢字\r\n", win::ConversionPieceBytes / 2));
    // Bytes code page 932 has no character for, first, after a few pieces' worth, and a lead byte cut short last.
    for (const std::string& text : {"\x85\x40" + good, good + "\x85\x40" + good, good + good + "\x83"}) {
        EXPECT_FALSE(Cp932Pieces(text).first);
        EXPECT_FALSE(win::Cp932ToUtf8(text));
    }
    const std::string utf8 = Repeated("ｶﾅと漢字\r\n", win::ConversionPieceBytes);
    EXPECT_FALSE(win::Utf8ToCp932(utf8 + "😀" + utf8));
}

}  // namespace
