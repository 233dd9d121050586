#pragma once
// ICU (character and word boundaries, character properties, normalisation and case
// folding, regular expressions, dates and numbers) is not linked into the programs: a
// start that breaks, folds, matches, formats and parses no text never loads it, nor the
// libraries it brings in (its data and the C++ runtime). It is opened, once per process,
// by the first caller that needs it, and called through its C interface from one table
// of functions.
//
// ICU's C names carry its version ("ubrk_open" is the symbol "ubrk_open_72", through
// unicode/urename.h). The table's entries are declared with the renamed names, so that
// `calls->ubrk_open(...)` reads as the plain call and the symbols looked up follow the
// version the program was built against.
//
// A library that cannot be opened is said once on the error output, by name; each caller
// then does what it does when ICU reports an error (a pattern that does not compile
// matches nothing, a date that cannot be formatted is empty, text steps by code point).

#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/uregex.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <optional>
#include <string>
#include <string_view>

// Every function called, with the library that holds it. A function missing here does
// not compile where it is called.
#define QV_ICU_FUNCTIONS(X) \
    X(uc, u_charType) \
    X(uc, u_isdigit) \
    X(uc, u_isUWhiteSpace) \
    X(uc, u_strFoldCase) \
    X(uc, u_strFromUTF8WithSub) \
    X(uc, u_strToUTF8WithSub) \
    X(uc, ubrk_close) \
    X(uc, ubrk_first) \
    X(uc, ubrk_following) \
    X(uc, ubrk_getRuleStatus) \
    X(uc, ubrk_isBoundary) \
    X(uc, ubrk_next) \
    X(uc, ubrk_open) \
    X(uc, ubrk_preceding) \
    X(uc, ubrk_previous) \
    X(uc, ubrk_setText) \
    X(uc, unorm2_getNFCInstance) \
    X(uc, unorm2_getNFKDInstance) \
    X(uc, unorm2_normalize) \
    X(uc, uscript_getScript) \
    X(i18n, ucal_close) \
    X(i18n, ucal_get) \
    X(i18n, ucal_getHostTimeZone) \
    X(i18n, ucal_open) \
    X(i18n, ucal_setMillis) \
    X(i18n, udat_close) \
    X(i18n, udat_format) \
    X(i18n, udat_open) \
    X(i18n, udat_parse) \
    X(i18n, unum_close) \
    X(i18n, unum_formatDouble) \
    X(i18n, unum_open) \
    X(i18n, uregex_clone) \
    X(i18n, uregex_close) \
    X(i18n, uregex_matches) \
    X(i18n, uregex_open) \
    X(i18n, uregex_setText)

namespace kit {

// ICU's libraries: libicuuc (characters, strings, boundaries) and libicui18n (regular
// expressions, dates, numbers), which needs the first.
enum class IcuLibrary { uc, i18n };

struct IcuCalls {
// The macro's argument is expanded before it gets here: the entry is named as the symbol.
#define QV_ICU_ENTRY(library, function) decltype(&::function) function = nullptr;
    QV_ICU_FUNCTIONS(QV_ICU_ENTRY)
#undef QV_ICU_ENTRY
};

// Opens what `need` asks for (libicuuc; for i18n libicui18n too) and looks its functions
// up (already done: nothing to do). "" when it is there; else "cannot load libicuuc
// (libicuuc.so.72): <the loader's reason>".
std::string loadIcuLibrary(IcuLibrary need);
// The table, once what `need` asks for is loaded; nullptr when it cannot be (the reason is
// written to the error output once per library and process). Only the functions of the
// libraries asked for may be called.
const IcuCalls* icuCalls(IcuLibrary need);

// "libicuuc".
const char* icuLibraryName(IcuLibrary library);
// The file the loader opens: the soname the program was built against ("libicuuc.so.72").
std::string icuLibraryFile(IcuLibrary library);
// Makes the loader open `file` from now on (LazyLibrary::setFile). For tests of the
// failure; the file given before restores it.
void setIcuLibraryFile(IcuLibrary library, std::string file);

// UTF-8 to UTF-16 and back as ICU converts (an ill-formed sequence becomes U+FFFD); done
// here without ICU where libicuuc cannot be loaded.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);

// The text an ICU function writes into a buffer: `write(buffer, capacity, &status)` returns
// the length it needs, and is asked again with that much room when the first did not do.
// nullopt when it fails.
template <class Write>
std::optional<std::u16string> icuText(Write&& write) {
    std::u16string out(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = write(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        out.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = write(out.data(), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status) || length < 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace kit
