#pragma once
// Sorting of names into sections by the initial letter of their pinyin ("#" for
// everything that is not an ideograph), for lists with an A-Z index. A name's first
// character takes its reading as a surname where that differs (曾 files under Z).

#include <string>
#include <string_view>
#include <vector>

// The initial pinyin letter (lower case) of an ideograph U+4E00 to U+9FA5; "#" for any
// other UTF-16 code unit.
char hanziInitialLetter(char16_t unit);

class ChineseString {
public:
    std::string string;  // the name, trimmed
    std::string pinYin;  // its sort key

    // The names as ChineseStrings sorted by key (by character code; equal keys keep
    // the input order).
    static std::vector<ChineseString> ReturnSortChineseArrar(const std::vector<std::string>& names);
    // The section letters in section order ("#" first, then "A" to "Z" as present).
    static std::vector<std::string> IndexArray(const std::vector<std::string>& names);
    // The names of each section, sections in the order of IndexArray.
    static std::vector<std::vector<std::string>> LetterSortArray(const std::vector<std::string>& names);
    // All trimmed names in sorted order.
    static std::vector<std::string> SortArray(const std::vector<std::string>& names);
    // Strips nothing: the set of characters to strip is empty.
    static std::string RemoveSpecialCharacter(std::string_view text);
};
