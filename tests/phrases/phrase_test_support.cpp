/*
 * Builds phrase file contents in memory, converting each line separately before its CR LF, and
 * composes the expected failure warning.
 */
#include "tests/phrases/phrase_test_support.h"

#include "common/util/sjis.h"

std::string PhraseFileBytes(std::initializer_list<std::u16string_view> lines) {
    std::string bytes;
    for (std::u16string_view line : lines) bytes += dm::Utf16ToSjis(line) + "\r\n";
    return bytes;
}

std::u16string PhraseWarningFor(const std::u16string& path) {
    return u"以下の定型句ファイルの読み込みに失敗しました。\r\n\r\n" + path;
}
