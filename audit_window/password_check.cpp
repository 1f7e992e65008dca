#include "audit_window/password_check.h"

#include <cstring>
#include <new>

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "base/input_source.h"
#include "base/secret_memory.h"
#include "i18n/catalogue.h"

namespace {

// The password as an input of one line, from secret memory.
class LineSource final : public InputSource {
public:
    LineSource(const char* line, std::size_t size) : line_(line), left_(size) {}

    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t count = size < left_ ? size : left_;
        std::memcpy(buffer, line_, count);
        line_ += count;
        left_ -= count;
        return static_cast<long>(count);
    }

private:
    const char* line_;
    std::size_t left_;
};

// The answer to the one entry: the lines qelvo-cli gives a password typed
// at a terminal, but what was not judged, which the window shows below.
class Answer final : public AuditListener {
public:
    void Finding(const AuditFile&, const AuditFinding& finding) override {
        const std::string notJudged = NotJudgedText();
        for (const std::string& line : CheckedPasswordTexts(finding))
            if (line != notJudged) text_ += (text_.empty() ? "" : "\n") + line;
    }
    void Malformed(const AuditFile&, const Reason&) override {}
    void FileDone(const AuditFile&) override {}

    std::string Text() const { return text_.empty() ? _("Nothing was typed: there is nothing to check.") : text_; }

private:
    std::string text_;
};

// The password (UTF-8, at most a line) judged as qelvo-cli judges one typed
// at a terminal: an audit of one password a line.
std::string Judge(const char* line, std::size_t size) {
    try {
        AuditSettings settings;
        settings.format = ExportFormat::Lines;
        Answer answer;
        Auditor auditor(settings, answer);
        LineSource source(line, size);
        auditor.Audit(std::string(), source);
        auditor.Finish();
        return answer.Text();
    } catch (const std::bad_alloc&) {
        return _("out of memory");
    }
}

// Fills the field's text and undo memory to the full, then empties it: its
// text is replaced by as many filler characters as it can ever hold, and
// deleting those, undoably, puts them into its undo memory (over the
// characters deleted while typing), which is then emptied.
void FillAndEmpty(HWND field) {
    wchar_t filler[CheckedPasswordUnits + 1];
    for (wchar_t& c : filler) c = L'*';
    filler[CheckedPasswordUnits] = L'\0';
    SetWindowTextW(field, filler);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    SendMessageW(field, EM_EMPTYUNDOBUFFER, 0, 0);
}

// Not inlined, so that the stack it leaves below its caller's frame holds
// all it, the readers and the search put there, which the caller then
// wipes.
[[gnu::noinline]] std::string TakeAndJudge(HWND field) {
    const int units = GetWindowTextLengthW(field);
    if (units <= 0) return {};
    // The text, and its UTF-8 (at most 3 bytes a unit) and a line end, in
    // secret pages: wiped when released.
    SecretBuffer wide((static_cast<std::size_t>(units) + 1) * sizeof(wchar_t));
    SecretBuffer utf8(static_cast<std::size_t>(units) * 3 + 1);
    auto* text = reinterpret_cast<wchar_t*>(wide.Data());
    const int taken = GetWindowTextW(field, text, units + 1);
    FillAndEmpty(field);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, taken, utf8.Data(), static_cast<int>(utf8.Size()) - 1, nullptr, nullptr);
    const std::size_t size = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    utf8.Data()[size] = '\n';
    return Judge(utf8.Data(), size + 1);
}

}  // namespace

void PrepareField(HWND field) {
    SendMessageW(field, EM_SETLIMITTEXT, CheckedPasswordUnits, 0);
    FillAndEmpty(field);
}

std::string CheckFieldPassword(HWND field) {
    std::string answer = TakeAndJudge(field);
    WipeStackBelow();
    return answer;
}
