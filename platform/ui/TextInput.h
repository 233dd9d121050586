#pragma once
// What the keyboard talks to: the first responder, when it takes text. The window host
// sends typed text, backspace and return here; the test driver does the same.

#include <memory>
#include <string>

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

class TextInput {
public:
    virtual ~TextInput() = default;
    // Typed text at the insertion point (through the delegate's change check).
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key.
    virtual void pressReturn() = 0;
    virtual bool hasText() const = 0;
    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }
};

// The first responder when it takes text, else null.
TextInput* activeTextInput();

}  // namespace kit
