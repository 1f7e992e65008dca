#include "i18n/plural_rule.h"

// A recursive descent over the expression, one function a level of C's
// precedence, building the rule's tree; nesting and nodes are counted so
// that no text, however built, takes more than the bounds.
class PluralParser {
public:
    PluralParser(std::string_view text, PluralRule& rule) : text_(text), rule_(rule) {}

    // The whole expression, up to a ';', a line end or the end of the text.
    bool Whole(std::size_t& root) {
        if (!Conditional(root)) return false;
        Skip();
        return at_ == text_.size() || text_[at_] == ';' || text_[at_] == '\n';
    }

private:
    using Op = PluralRule::Op;

    void Skip() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    // Takes the operator token if it comes next (and not the start of a
    // longer one: "<" is not "<=", "!" not "!=").
    bool Take(std::string_view token) {
        Skip();
        if (text_.substr(at_, token.size()) != token) return false;
        const char after = at_ + token.size() < text_.size() ? text_[at_ + token.size()] : '\0';
        if ((token == "<" || token == ">" || token == "!") && after == '=') return false;
        at_ += token.size();
        return true;
    }
    bool Add(Op op, std::size_t a, std::size_t b, std::size_t c, std::uint64_t value, std::size_t& node) {
        if (count_ == PluralRule::MaxNodes) return false;
        node = count_++;
        rule_.nodes_[node] = {op, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                              static_cast<std::uint8_t>(c), value};
        return true;
    }
    bool Deeper() { return ++nesting_ <= PluralRule::MaxNesting; }

    // condition ? expression : expression, to the right.
    bool Conditional(std::size_t& node) {
        std::size_t condition, then, otherwise;
        if (!Binary(0, condition)) return false;
        if (!Take("?")) {
            node = condition;
            return true;
        }
        if (!Deeper() || !Conditional(then) || !Take(":") || !Conditional(otherwise)) return false;
        --nesting_;
        return Add(Op::Choose, condition, then, otherwise, 0, node);
    }

    // The binary operators by precedence, the loosest first; each level
    // groups to the left.
    bool Binary(std::size_t level, std::size_t& node) {
        struct Operator {
            std::string_view token;
            Op op;
        };
        static constexpr Operator levels[][4] = {
            {{"||", Op::Or}},
            {{"&&", Op::And}},
            {{"==", Op::Equal}, {"!=", Op::NotEqual}},
            {{"<=", Op::LessEqual}, {">=", Op::GreaterEqual}, {"<", Op::Less}, {">", Op::Greater}},
            {{"+", Op::Add}, {"-", Op::Subtract}},
            {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Remainder}},
        };
        constexpr std::size_t levelCount = sizeof levels / sizeof levels[0];
        if (level == levelCount) return Unary(node);
        if (!Binary(level + 1, node)) return false;
        for (;;) {
            const Operator* found = nullptr;
            for (const Operator& candidate : levels[level])
                if (!candidate.token.empty() && Take(candidate.token)) {
                    found = &candidate;
                    break;
                }
            if (found == nullptr) return true;
            std::size_t right;
            if (!Binary(level + 1, right) || !Add(found->op, node, right, 0, 0, node)) return false;
        }
    }

    bool Unary(std::size_t& node) {
        if (Take("!")) {
            std::size_t operand;
            if (!Deeper() || !Unary(operand)) return false;
            --nesting_;
            return Add(Op::Not, operand, 0, 0, 0, node);
        }
        Skip();
        if (at_ == text_.size()) return false;
        const char c = text_[at_];
        if (c == 'n') {
            ++at_;
            return Add(Op::N, 0, 0, 0, 0, node);
        }
        if (c >= '0' && c <= '9') {
            std::uint64_t value = 0;
            for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
                const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
                if (value > (UINT64_MAX - digit) / 10) return false;
                value = value * 10 + digit;
            }
            return Add(Op::Number, 0, 0, 0, value, node);
        }
        if (c == '(') {
            ++at_;
            if (!Deeper() || !Conditional(node) || !Take(")")) return false;
            --nesting_;
            return true;
        }
        return false;
    }

    std::string_view text_;
    PluralRule& rule_;
    std::size_t at_ = 0, count_ = 0, nesting_ = 0;
};

namespace {

// The whole number after name= in text (spaces around allowed), or false.
bool NumberAfter(std::string_view text, std::string_view name, std::uint64_t& value, std::size_t& end) {
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) return false;
    std::size_t i = at + name.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] != '=') return false;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= PluralRule::MaxForms; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    end = i;
    return true;
}

}  // namespace

bool PluralRule::Parse(std::string_view forms) {
    std::uint64_t count = 0;
    std::size_t end = 0;
    // "plural=" is also the end of "nplurals=": the expression is looked for
    // after the count.
    if (!NumberAfter(forms, "nplurals", count, end) || count == 0 || count > MaxForms) return false;
    const std::size_t expression = forms.find("plural", end);
    if (expression == std::string_view::npos) return false;
    std::size_t i = expression + 6;
    while (i < forms.size() && (forms[i] == ' ' || forms[i] == '\t')) ++i;
    if (i == forms.size() || forms[i] != '=') return false;
    PluralRule parsed;
    std::size_t root = 0;
    if (!PluralParser(forms.substr(i + 1), parsed).Whole(root)) return false;
    parsed.root_ = root;
    parsed.forms_ = static_cast<std::size_t>(count);
    *this = parsed;
    return true;
}

bool PluralRule::Evaluate(std::size_t i, std::uint64_t n, std::uint64_t& value) const {
    const Node& node = nodes_[i];
    std::uint64_t a = 0, b = 0;
    switch (node.op) {
        case Op::Number: value = node.value; return true;
        case Op::N: value = n; return true;
        case Op::Not:
            if (!Evaluate(node.a, n, a)) return false;
            value = a == 0;
            return true;
        case Op::And:
        case Op::Or:
            if (!Evaluate(node.a, n, a)) return false;
            if ((a != 0) == (node.op == Op::Or)) {
                value = node.op == Op::Or;
                return true;
            }
            if (!Evaluate(node.b, n, b)) return false;
            value = b != 0;
            return true;
        case Op::Choose:
            if (!Evaluate(node.a, n, a)) return false;
            return Evaluate(a != 0 ? node.b : node.c, n, value);
        default: break;
    }
    if (!Evaluate(node.a, n, a) || !Evaluate(node.b, n, b)) return false;
    switch (node.op) {
        case Op::Multiply: value = a * b; break;
        case Op::Divide:
            if (b == 0) return false;
            value = a / b;
            break;
        case Op::Remainder:
            if (b == 0) return false;
            value = a % b;
            break;
        case Op::Add: value = a + b; break;
        case Op::Subtract: value = a - b; break;
        case Op::Less: value = a < b; break;
        case Op::Greater: value = a > b; break;
        case Op::LessEqual: value = a <= b; break;
        case Op::GreaterEqual: value = a >= b; break;
        case Op::Equal: value = a == b; break;
        default: value = a != b; break;
    }
    return true;
}

std::size_t PluralRule::FormOf(std::uint64_t n) const {
    std::uint64_t form = 0;
    if (!Evaluate(root_, n, form) || form >= forms_) return 0;
    return static_cast<std::size_t>(form);
}
