#include "UtilHelper/Other/ChineseString.h"

#include <algorithm>

#include "UtilHelper/Other/QvText.h"
#include "platform/foundation/IcuLibrary.h"

#include "UtilHelper/Other/PinyinTable.inc"

namespace {

constexpr char16_t kFirstHanzi = 0x4E00;
constexpr char16_t kLastHanzi = 0x9FA5;
static_assert(sizeof kPinyinInitials == kLastHanzi - kFirstHanzi + 2, "one letter per ideograph");

// Surnames whose reading as a surname begins with another letter than the character's
// most common reading, which the table holds: 曾 is céng in a word but Zēng as a name.
// Two-character surnames come first, as their first character may read otherwise alone
// (单于 Chányú, but 单 Shàn).
struct Surname {
    std::u16string_view text;
    char letter;
};
constexpr Surname kSurnames[] = {
    {u"单于", 'c'}, {u"尉迟", 'y'}, {u"万俟", 'm'}, {u"澹台", 't'},
    {u"曾", 'z'}, {u"单", 's'}, {u"解", 'x'}, {u"查", 'z'}, {u"仇", 'q'}, {u"区", 'o'},
    {u"翟", 'z'}, {u"覃", 'q'}, {u"秘", 'b'}, {u"召", 's'}, {u"种", 'c'}, {u"重", 'c'},
    {u"繁", 'p'}, {u"句", 'g'}, {u"折", 's'}, {u"蕃", 'p'}, {u"隗", 'w'}, {u"佴", 'n'},
    {u"祭", 'z'}, {u"郇", 'x'}, {u"乜", 'n'}, {u"粘", 'n'},
};

// The initial of the name's surname where it reads otherwise than its first character
// alone; 0 for any other name.
char surnameLetter(std::u16string_view name) {
    for (const Surname& s : kSurnames)
        if (name.substr(0, s.text.size()) == s.text) return s.letter;
    return 0;
}

// Blanks and line ends (Unicode's White_Space; ASCII's where ICU cannot be loaded).
bool isBlank(int32_t c) {
    if (const kit::IcuCalls* icu = kit::icuCalls(kit::IcuLibrary::uc)) return icu->u_isUWhiteSpace(c);
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blanks and line ends at both ends.
std::string trimmed(std::string_view text) { return QvText::trimmed(text, isBlank); }

std::string sortKey(const std::string& name) {
    if (name.empty()) return {};
    if (QvText::fullMatch("[A-Za-z]+", name)) {
        std::string key = name;
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        for (size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        return key;
    }
    const std::u16string unicode = kit::utf16FromUtf8(name);
    std::string key;
    key.reserve(unicode.size());
    for (char16_t unit : unicode) {
        char letter = hanziInitialLetter(unit);
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    // A name begins with its surname: its first letter is the surname's.
    if (char letter = surnameLetter(unicode)) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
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
