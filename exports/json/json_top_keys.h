// Finds the keys of a JSON document's top-level object as its text comes,
// so that detection can tell one manager's JSON export from another's
// before a reader reads it. It holds nothing of the text but the key being
// read, and checks only what it must to find the keys: the nesting of
// objects and lists, strings and their escapes; numbers and words are
// passed over. A key is decoded from its escapes; one longer than
// KeptKeyBytes, or with a character beyond ASCII, is found empty (no format
// is marked by such a key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class JsonTopKeys {
public:
    static constexpr std::size_t KeptKeyBytes = 32;

    enum class Found {
        More,   // the text given is read: the rest is needed
        Key,    // a key of the top-level object, in Key()
        End,    // no more keys: the object has ended, or the document is none
        Fault,  // the text is no JSON, at Line()
    };

    // Reads the text from offset on, up to the next finding; offset moves
    // past what was read. Once End or Fault is found it stays found.
    Found Read(std::string_view text, std::size_t& offset);
    // At the end of the whole text: End when the keys had ended, else Fault.
    Found Finish() const { return state_ == State::Ended ? Found::End : Found::Fault; }

    std::string_view Key() const { return {key_, plainKey_ ? keyLength_ : 0}; }
    // The line (from 1) of the last byte read.
    std::uint64_t Line() const { return line_; }

private:
    enum class State : std::uint8_t {
        Start,       // before the document
        FirstKey,    // after the object's '{': a key or '}'
        NextKey,     // after a ',': a key
        KeyText,     // in a key
        KeyEscape,   // after a backslash in a key
        KeyHex,      // in a key's \uXXXX
        Colon,       // after a key
        Value,       // after its colon
        Scalar,      // in a number or word
        Text,        // in a string that is a value or within one
        TextEscape,  // after a backslash there
        Nested,      // within an object or list that is a value
        AfterValue,  // a ',' or the object's '}'
        Ended,
        Broken,
    };

    Found Take(unsigned char c);
    void AddToKey(unsigned code);

    State state_ = State::Start;
    std::uint64_t line_ = 1;
    std::size_t depth_ = 0;  // of the containers open within a value
    char key_[KeptKeyBytes] = {};
    std::size_t keyLength_ = 0;
    bool plainKey_ = true;  // ASCII, and no longer than KeptKeyBytes
    unsigned hex_ = 0, hexDigits_ = 0;
};
