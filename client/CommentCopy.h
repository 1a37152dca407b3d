#pragma once
// The copy of a trunk's comment kept beside its received files.

#include <string>
#include <string_view>

// Writes the comment's fetched bytes to path as its reader here opens text: UTF-8 with LF line ends (every
// CR LF and every lone CR an LF) when all of them are code page 932, else unchanged, since any reading of them
// would lose some. The file is written aside and renamed; raises EStreamError when it cannot be written.
void WriteCommentCopy(std::string_view fetched, const std::string& path);
