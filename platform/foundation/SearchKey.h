#pragma once
// What a search by name compares: a text with its case and accents folded away, so that
// "besame" finds "Bésame", "única" finds "Única", "σοφια" finds "ΣΟΦΊΑ" and "ёлка" finds
// "Ёлка". Compatibility forms become their plain ones (full-width "ＡＢＣ" is "abc", "ﬁ" is
// "fi"); case is folded as Unicode folds it ("ß" is "ss", a final "ς" is "σ"); the marks
// over Latin, Greek and Cyrillic letters go. Other scripts keep their marks, so that
// kana, Hangul, Devanagari or Thai are matched as they are written, and Chinese is left
// as it is. A search looks for the key of what is typed inside the keys of the items.
//
// Any thread (ICU's normalisers and case folding keep no state). Plain ASCII is only
// lower-cased; where ICU cannot be loaded, only ASCII letters are folded.

#include <string>
#include <string_view>

namespace kit {

std::string searchKey(std::string_view utf8);

}  // namespace kit
