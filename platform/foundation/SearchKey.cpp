#include "platform/foundation/SearchKey.h"

#include <algorithm>

#include "platform/foundation/IcuLibrary.h"

namespace kit {

namespace {

std::string asciiLower(std::string_view utf8) {
    std::string out(utf8);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text through one of ICU's normalisers; nullopt when it fails.
std::optional<std::u16string> normalized(const IcuCalls& icu, const UNormalizer2* form, const std::u16string& text) {
    return icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return icu.unorm2_normalize(form, text.data(), static_cast<int32_t>(text.size()), buffer, capacity, status);
    });
}

// Whether the marks on a letter of `script` are accents that a search leaves out.
bool marksAreAccents(UScriptCode script) {
    return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
}

}  // namespace

std::string searchKey(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLower(utf8);
    const IcuCalls* icu = icuCalls(IcuLibrary::uc);
    if (!icu) return asciiLower(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = icu->unorm2_getNFKDInstance(&status);
    const UNormalizer2* nfc = icu->unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return asciiLower(utf8);
    // Compatibility forms and composed letters taken apart, then case folded (folding may
    // bring a mark of its own: "İ" is "i" and a dot above).
    const std::u16string text = utf16FromUtf8(utf8);
    auto apart = normalized(*icu, nfkd, text);
    if (!apart) return asciiLower(utf8);
    const std::u16string& decomposed = *apart;
    auto folded = icuText([&](UChar* buffer, int32_t capacity, UErrorCode* s) {
        return icu->u_strFoldCase(buffer, capacity, decomposed.data(), static_cast<int32_t>(decomposed.size()),
                                  U_FOLD_CASE_DEFAULT, s);
    });
    if (!folded) return asciiLower(utf8);
    // The accents go; every other mark stays on its letter.
    std::u16string kept;
    kept.reserve(folded->size());
    UScriptCode base = USCRIPT_COMMON;
    for (int32_t i = 0, length = static_cast<int32_t>(folded->size()); i < length;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(folded->data(), i, length, c);
        if (icu->u_charType(c) == U_NON_SPACING_MARK) {
            if (marksAreAccents(base)) continue;
        } else {
            UErrorCode scriptStatus = U_ZERO_ERROR;
            base = icu->uscript_getScript(c, &scriptStatus);
        }
        kept.append(folded->data() + start, static_cast<size_t>(i - start));
    }
    // Put together again, so that Hangul syllables and kana with their marks compare whole.
    auto together = normalized(*icu, nfc, kept);
    return together ? utf8FromUtf16(*together) : utf8FromUtf16(kept);
}

}  // namespace kit
