// Texts from outside (arguments, file names, entries, reasons) as messages
// show them to people, with one rule: every control character becomes an
// escape, so that no text can act on a terminal. Controls are C0 and DEL
// (\n, \r, \t, \x1b...), and C1: as UTF-8 (\u0080 to \u009f), and as bytes
// 0x80 to 0x9f outside any well-formed UTF-8 sequence (\x80 to \x9f), which
// a terminal reading 8-bit bytes takes as C1. Every other byte stays as it
// is, UTF-8 or not. Inside quotes (Quoted) the quote and the backslash are
// escaped too, since there they would end the quoting or read as an escape;
// a text shown bare (Printable) keeps them as typed, so that an apostrophe
// or a Windows path reads as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text in single quotes for a one-line message: its controls, quotes
// and backslashes escaped.
std::string Quoted(const std::string& text);

// A name or text for a one-line message, bare: its controls escaped, every
// other byte as it is.
std::string Printable(const std::string& text);
// The same into a buffer, without allocating (when memory has run out):
// the bytes written, at most size; what does not fit is left out.
std::size_t PrintableInto(std::string_view text, char* bytes, std::size_t size);

// The place of a line in an input, as messages name it: "NAME:LINE", or the
// name alone for line 0 (no line: the input as a whole).
std::string FileLine(const std::string& name, std::uint64_t line);
