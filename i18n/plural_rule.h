// The plural rule of a catalogue: which of its forms a number takes, from
// the Plural-Forms line of its header, "nplurals=N; plural=EXPRESSION;".
// EXPRESSION is gettext's C-like grammar over the number n: decimal numbers,
// parentheses, ! * / % + - < > <= >= == != && || and ?:, with C's
// precedence, in unsigned arithmetic; a comparison is 0 or 1. Parsed once
// into a tree of fixed size, evaluated as C would (&&, || and ?: evaluate
// only what they need).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class PluralRule {
public:
    // No language has more forms than Arabic's six.
    static constexpr std::size_t MaxForms = 6;
    // Bounds on the expression: nodes of its tree, and how deep parentheses,
    // ! and ?: nest. Real rules take under 50 nodes and nest 6 deep.
    static constexpr std::size_t MaxNodes = 128;
    static constexpr std::size_t MaxNesting = 32;

    // The rule gettext takes where a catalogue states none, or one that does
    // not parse: two forms, the first for 1 only (English, German...).
    PluralRule() = default;

    // The rule of a Plural-Forms value ("nplurals=3; plural=n==1 ? 0 : ...;").
    // Returns false, leaving the rule as it was, when it does not parse or
    // exceeds the bounds above.
    bool Parse(std::string_view forms);

    std::size_t Forms() const { return forms_; }

    // The form for n, from 0 to Forms() - 1. An expression that gives a
    // number past the last form, or divides by zero, gives the first form,
    // as gettext does with a form that is not there.
    std::size_t FormOf(std::uint64_t n) const;

private:
    enum class Op : std::uint8_t {
        Number,
        N,
        Not,
        Multiply,
        Divide,
        Remainder,
        Add,
        Subtract,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        And,
        Or,
        Choose,
    };
    struct Node {
        Op op;
        std::uint8_t a, b, c;  // the operands' nodes
        std::uint64_t value;   // of a Number
    };
    friend class PluralParser;

    // The value of node i for n; false on a division by zero.
    bool Evaluate(std::size_t i, std::uint64_t n, std::uint64_t& value) const;

    Node nodes_[MaxNodes] = {{Op::NotEqual, 1, 2, 0, 0}, {Op::N, 0, 0, 0, 0}, {Op::Number, 0, 0, 0, 1}};
    std::size_t root_ = 0;
    std::size_t forms_ = 2;
};
