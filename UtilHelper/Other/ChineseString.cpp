#include "UtilHelper/Other/ChineseString.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "UtilHelper/Other/QvText.h"

#include "UtilHelper/Other/PinyinTable.inc"

namespace {

constexpr char16_t kFirstHanzi = 0x4E00;
constexpr char16_t kLastHanzi = 0x9FA5;
static_assert(sizeof kPinyinInitials == kLastHanzi - kFirstHanzi + 2, "one letter per ideograph");

// Blanks and line ends at both ends.
std::string trimmed(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t begin = 0;
    int32_t end = unicode.length();
    while (begin < end && u_isUWhiteSpace(unicode.char32At(begin))) begin = unicode.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t previous = unicode.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(unicode.char32At(previous))) break;
        end = previous;
    }
    std::string out;
    unicode.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

std::string sortKey(const std::string& name) {
    if (name.empty()) return {};
    if (QvText::fullMatch("[A-Za-z]+", name)) {
        std::string key = name;
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        for (size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        return key;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::string key;
    key.reserve(static_cast<size_t>(unicode.length()));
    for (int32_t i = 0; i < unicode.length(); ++i) {
        char letter = hanziInitialLetter(unicode.charAt(i));
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    return key;
}

// A name that is empty after trimming has no letter of its own; it joins "#".
std::string sectionLetter(const ChineseString& item) {
    return item.pinYin.empty() ? std::string("#") : item.pinYin.substr(0, 1);
}

}  // namespace

char hanziInitialLetter(char16_t unit) {
    if (unit < kFirstHanzi || unit > kLastHanzi) return '#';
    return kPinyinInitials[unit - kFirstHanzi];
}

std::vector<ChineseString> ChineseString::ReturnSortChineseArrar(const std::vector<std::string>& names) {
    std::vector<ChineseString> items;
    items.reserve(names.size());
    for (const auto& name : names) {
        ChineseString item;
        item.string = RemoveSpecialCharacter(trimmed(name));
        item.pinYin = sortKey(item.string);
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ChineseString& a, const ChineseString& b) { return a.pinYin < b.pinYin; });
    return items;
}

std::vector<std::string> ChineseString::IndexArray(const std::vector<std::string>& names) {
    std::vector<std::string> letters;
    for (const auto& item : ReturnSortChineseArrar(names)) {
        std::string letter = sectionLetter(item);
        if (letters.empty() || letters.back() != letter) letters.push_back(letter);
    }
    return letters;
}

std::vector<std::vector<std::string>> ChineseString::LetterSortArray(const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> sections;
    std::string current;
    for (const auto& item : ReturnSortChineseArrar(names)) {
        std::string letter = sectionLetter(item);
        if (sections.empty() || letter != current) {
            sections.emplace_back();
            current = letter;
        }
        sections.back().push_back(item.string);
    }
    return sections;
}

std::vector<std::string> ChineseString::SortArray(const std::vector<std::string>& names) {
    std::vector<std::string> sorted;
    for (auto& item : ReturnSortChineseArrar(names)) sorted.push_back(std::move(item.string));
    return sorted;
}

std::string ChineseString::RemoveSpecialCharacter(std::string_view text) { return std::string(text); }
