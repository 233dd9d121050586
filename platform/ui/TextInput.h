#pragma once
// What the keyboard talks to: the first responder, when it takes text. The window host
// sends typed text, the input method's composition, backspace, return and the editing
// keys here; the test driver does the same.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace kit {

enum class KeyboardType {
    Default = 0,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
};
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class AutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class AutocorrectionType { Default = 0, No, Yes };

// The editing keys. Moves go by user-visible character, by word (Ctrl), to the start or
// end of the line (Home, End) or of the text (Ctrl+Home, Ctrl+End) and up or down a line;
// with the selection extended they move its free end (Shift).
enum class TextCommand {
    MoveLeft,
    MoveRight,
    MoveWordLeft,
    MoveWordRight,
    MoveLineStart,
    MoveLineEnd,
    MoveUp,
    MoveDown,
    MoveDocumentStart,
    MoveDocumentEnd,
    DeleteBackward,
    DeleteForward,
    DeleteWordBackward,
    DeleteWordForward,
    SelectAll,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
};

class TextInput {
public:
    virtual ~TextInput() = default;
    // Typed text at the insertion point (through the delegate's change check). Text that
    // an input method commits arrives here too and takes the place of the marked text.
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key.
    virtual void pressReturn() = 0;
    virtual bool hasText() const = 0;
    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }

    // ---- input methods ----
    // What an input method is composing (pinyin before a character is picked), shown
    // underlined in place of the selection and not yet part of the text; `selected` is
    // the input method's cursor inside it (UTF-16). Empty text ends the composition
    // without committing anything.
    virtual void setMarkedText(const std::string& text, TextRange selected) {}
    virtual bool hasMarkedText() const { return false; }
    // Commits the marked text as if it had been typed.
    virtual void unmarkText() {}
    // Where the caret (or the composition) stands, in the input's own coordinates: the
    // input method puts its candidate list beside it. None: not shown.
    virtual std::optional<Rect> caretRect() { return std::nullopt; }

    // ---- editing keys ----
    // Performs an editing key; false when it does nothing here.
    virtual bool performTextCommand(TextCommand command, bool extendSelection) { return false; }
};

// The first responder when it takes text, else null.
TextInput* activeTextInput();

}  // namespace kit
