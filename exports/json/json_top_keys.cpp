#include "exports/json/json_top_keys.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character an escape other than \u stands for, or 0 for none.
char Escaped(unsigned char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

}  // namespace

JsonTopKeys::Found JsonTopKeys::Read(std::string_view text, std::size_t& offset) {
    while (offset < text.size()) {
        if (state_ == State::Ended) return Found::End;
        if (state_ == State::Broken) return Found::Fault;
        const auto c = static_cast<unsigned char>(text[offset++]);
        const Found found = Take(c);
        if (found == Found::Fault) return found;  // at the line of the byte
        if (c == '\n') ++line_;
        if (found != Found::More) return found;
    }
    if (state_ == State::Ended) return Found::End;
    return state_ == State::Broken ? Found::Fault : Found::More;
}

void JsonTopKeys::AddToKey(unsigned code) {
    if (code >= 0x80 || keyLength_ == KeptKeyBytes) {
        plainKey_ = false;
        return;
    }
    key_[keyLength_++] = static_cast<char>(code);
}

JsonTopKeys::Found JsonTopKeys::Take(unsigned char c) {
    const auto fault = [this]() {
        state_ = State::Broken;
        return Found::Fault;
    };
    const auto end = [this]() {
        state_ = State::Ended;
        return Found::End;
    };
    switch (state_) {
        case State::Start:
            if (IsBlank(c)) break;
            if (c != '{') return end();  // a list or a scalar: no object, so no keys
            state_ = State::FirstKey;
            break;
        case State::FirstKey:
        case State::NextKey:
            if (IsBlank(c)) break;
            if (c == '}' && state_ == State::FirstKey) return end();
            if (c != '"') return fault();
            state_ = State::KeyText;
            keyLength_ = 0;
            plainKey_ = true;
            break;
        case State::KeyText:
            if (c == '"') {
                state_ = State::Colon;
                return Found::Key;
            }
            if (c < 0x20) return fault();
            if (c == '\\') {
                state_ = State::KeyEscape;
            } else {
                AddToKey(c);
            }
            break;
        case State::KeyEscape:
            if (c == 'u') {
                state_ = State::KeyHex;
                hex_ = hexDigits_ = 0;
                break;
            }
            if (!Escaped(c)) return fault();
            AddToKey(static_cast<unsigned char>(Escaped(c)));
            state_ = State::KeyText;
            break;
        case State::KeyHex:
            if (HexDigit(c) < 0) return fault();
            hex_ = hex_ * 16 + static_cast<unsigned>(HexDigit(c));
            if (++hexDigits_ == 4) {
                AddToKey(hex_);
                state_ = State::KeyText;
            }
            break;
        case State::Colon:
            if (IsBlank(c)) break;
            if (c != ':') return fault();
            state_ = State::Value;
            break;
        case State::Value:
            if (IsBlank(c)) break;
            if (c == '"') {
                state_ = State::Text;
            } else if (c == '{' || c == '[') {
                state_ = State::Nested;
                depth_ = 1;
            } else if (c == '}' || c == ']' || c == ',' || c == ':') {
                return fault();
            } else {
                state_ = State::Scalar;
            }
            break;
        case State::Scalar:
            if (c == ',') {
                state_ = State::NextKey;
            } else if (c == '}') {
                return end();
            } else if (IsBlank(c)) {
                state_ = State::AfterValue;
            } else if (c == '"' || c == '{' || c == '[' || c == ']' || c == ':') {
                return fault();
            }
            break;
        case State::Text:
            if (c == '"') {
                state_ = depth_ > 0 ? State::Nested : State::AfterValue;
            } else if (c == '\\') {
                state_ = State::TextEscape;
            } else if (c < 0x20) {
                return fault();
            }
            break;
        case State::TextEscape: state_ = State::Text; break;
        case State::Nested:
            if (c == '"') {
                state_ = State::Text;
            } else if (c == '{' || c == '[') {
                ++depth_;
            } else if ((c == '}' || c == ']') && --depth_ == 0) {
                state_ = State::AfterValue;
            }
            break;
        case State::AfterValue:
            if (IsBlank(c)) break;
            if (c == '}') return end();
            if (c != ',') return fault();
            state_ = State::NextKey;
            break;
        case State::Ended: return Found::End;
        case State::Broken: return Found::Fault;
    }
    return Found::More;
}
