/*
 * Opens two ICU libraries on first need, hands out one shared table of their functions, and
 * converts between UTF-8 and UTF-16 with or without them. A request goes from icuCalls() through
 * loadIcuLibrary() to the process-wide Loader, whose LazyLibrary objects hold the addresses of the
 * table's slots. Both conversions ask for libicuuc first and use the decoder and encoder here only
 * when it cannot be loaded. Table entries may be called only once icuCalls() has returned non-null
 * for their library.
 */
#include "platform/foundation/IcuLibrary.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/foundation/LazyLibrary.h"
#include "platform/foundation/Log.h"

namespace kit {

namespace {

// Each entry is null until its library is loaded. The table never moves, so the slot addresses
// given to the loaders stay valid.
IcuCalls calls;

// Two steps, so that the renamed name is written out ("ubrk_open_72").
#define QV_ICU_STRING(x) #x
#define QV_ICU_SYMBOL(x) QV_ICU_STRING(x)

// Both arrays are indexed by the value of IcuLibrary (uc 0, i18n 1). The order is also the load
// order, so a library must come after those it needs.
constexpr size_t kLibraries = 2;
const char* const kNames[kLibraries] = {"libicuuc", "libicui18n"};
const char* const kBuiltFiles[kLibraries] = {QV_ICU_UC_SONAME, QV_ICU_I18N_SONAME};

// The list expands to one test per function, and only those tagged with `library` are kept: for
// uc, ubrk_open adds its renamed symbol and the address of its slot, while udat_open is skipped.
std::vector<LazyLibrary::Function> functionsOf(IcuLibrary library) {
    std::vector<LazyLibrary::Function> out;
#define QV_ICU_SLOT(lib, function) \
    if (IcuLibrary::lib == library) out.push_back({QV_ICU_SYMBOL(function), static_cast<void*>(&calls.function)});
    QV_ICU_FUNCTIONS(QV_ICU_SLOT)
#undef QV_ICU_SLOT
    return out;
}

struct Loader {
    std::array<std::unique_ptr<LazyLibrary>, kLibraries> libraries;
    std::array<std::atomic<bool>, kLibraries> said{};  // its failure was written out
    Loader() {
        for (size_t i = 0; i < kLibraries; ++i)
            libraries[i] = std::make_unique<LazyLibrary>(kNames[i], kBuiltFiles[i], functionsOf(IcuLibrary(i)));
    }
};

// Process-wide like the dynamic linker's own state (LazyLibrary.h).
Loader& loader() {
    // A local static is built once even when several threads arrive first together.
    static Loader l;
    return l;
}

// One code point of `s` at `i`, advancing it; an ill-formed sequence gives U+FFFD for its
// longest well-formed beginning (at least its first byte), as ICU does.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 are left to the last branch: they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
        // A smaller second byte would be an overlong form of a value below U+0800.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
        if (c == 0xF0) low = 0x90;
        // Anything higher would pass U+10FFFF.
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0xFFFD;
    }
    // A narrowed range holds for the second byte only, so the step restores 80 to BF.
    for (int k = 0; k < extra; ++k, low = 0x80, high = 0xBF) {
        if (i >= s.size()) return 0xFFFD;
        const auto cc = static_cast<unsigned char>(s[i]);
        // The offending byte is not consumed: E2 82 41 gives U+FFFD, then "A".
        if (cc < low || cc > high) return 0xFFFD;
        cp = (cp << 6) | (cc & 0x3F);
        ++i;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string loadIcuLibrary(IcuLibrary need) {
    Loader& l = loader();
    // For i18n, libicuuc is tried first, and the first failure ends the loop.
    for (size_t i = 0; i <= size_t(need); ++i) {
        std::string why = l.libraries[i]->load();
        if (why.empty()) continue;
        // The exchange lets one thread alone write the reason; every caller still gets it
        // returned.
        if (!l.said[i].exchange(true)) kit::log::line(why);
        return why;
    }
    return {};
}

const IcuCalls* icuCalls(IcuLibrary need) { return loadIcuLibrary(need).empty() ? &calls : nullptr; }

const char* icuLibraryName(IcuLibrary library) { return kNames[size_t(library)]; }

std::string icuLibraryFile(IcuLibrary library) { return loader().libraries[size_t(library)]->file(); }

// The `said` flag is not reset, so a later failure of the same library is returned but not logged
// again.
void setIcuLibraryFile(IcuLibrary library, std::string file) {
    loader().libraries[size_t(library)]->setFile(std::move(file));
}

std::u16string utf16FromUtf8(std::string_view utf8) {
    // Empty text returns before ICU is asked for, so it never causes a load.
    if (utf8.empty()) return {};
    if (const IcuCalls* icu = icuCalls(IcuLibrary::uc)) {
        // Never more UTF-16 units than UTF-8 bytes.
        std::u16string out(utf8.size(), u'\0');
        int32_t length = 0;
        // ICU functions return at once when the status passed in is already a failure, so it must
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu->u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                                  static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return {};
        out.resize(static_cast<size_t>(length));
        return out;
    }
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = decodeUtf8(utf8, i);
        if (cp > 0xFFFF) {
            // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a subtraction: U+1F600 gives D7C0 +
            // 7D = D83D, then DE00.
            out += static_cast<char16_t>(0xD7C0 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    if (const IcuCalls* icu = icuCalls(IcuLibrary::uc)) {
        // Never more than three bytes for a unit (four for a pair).
        std::string out(utf16.size() * 3, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        icu->u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                                static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return {};
        out.resize(static_cast<size_t>(length));
        return out;
    }
    std::string out;
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // The bound on i + 1 sends a high surrogate at the very end to the next branch. In a pair,
        // ++i steps over the low half: D83D DE00 gives 10000 + F400 + 200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;  // a lone surrogate
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace kit
