#include "audit_window/password_check.h"

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "base/secret_memory.h"
#include "i18n/catalogue.h"
#include "search/verdict.h"

namespace {

// The answer for a password, in the report's words: made by Qelvo (and
// when, where one tick alone makes it), weak by the tick count and why, or
// neither.
std::string Answer(const char* password, std::size_t length) {
    const PasswordVerdict judgement = JudgePassword(password, length);
    switch (judgement.verdict) {
        case Verdict::Made:
            if (MakerIdentified(judgement))
                return FormatText(_("Made by Qelvo %s: change it now — whoever guesses roughly when can remake it."),
                                  {MadeWhenText(judgement.firstTick)});
            return _("Made by Qelvo: change it now — whoever guesses roughly when can remake it.");
        case Verdict::Possible:
            return FormatText(_("Weak whatever made it — %s, too short or too few kinds of character: change it."),
                              {WeaknessText(length, ClassesOfText(std::string_view(password, length)))});
        case Verdict::Not: break;
    }
    return _("Not made by Qelvo, nor weak by the tick-count test: that says nothing else about its strength.");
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
// all it and the search put there, which the caller then wipes.
[[gnu::noinline]] std::string TakeAndJudge(HWND field) {
    const int units = GetWindowTextLengthW(field);
    if (units <= 0) return {};
    // The text, and its UTF-8 (at most 3 bytes a unit), in secret pages:
    // wiped when released.
    SecretBuffer wide((static_cast<std::size_t>(units) + 1) * sizeof(wchar_t));
    SecretBuffer utf8(static_cast<std::size_t>(units) * 3 + 1);
    auto* text = reinterpret_cast<wchar_t*>(wide.Data());
    const int taken = GetWindowTextW(field, text, units + 1);
    FillAndEmpty(field);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, taken, utf8.Data(), static_cast<int>(utf8.Size()), nullptr, nullptr);
    return Answer(utf8.Data(), bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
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
