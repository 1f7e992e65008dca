// A synthetic KeePassXC export (2.6.3 and later: every field quoted, records
// end in LF) for benchmarks: groups, titles, usernames, URLs, dates, and
// notes of two to four lines that hold commas and doubled quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// A random password of 8 to 20 printable characters.
inline std::string RandomPassword(std::mt19937& random) {
    std::string password(8 + random() % 13, ' ');
    for (char& c : password) c = static_cast<char>(33 + random() % 94);
    return password;
}

// passwordOf(i, random) gives the i-th entry's password.
template <typename PasswordOf>
std::string SyntheticKeePassXcExport(std::size_t entries, std::uint32_t seed, PasswordOf passwordOf) {
    std::mt19937 random(seed);
    std::string text =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
        "\"Created\"\n";
    const auto quoted = [&text](const std::string& field) {
        text += '"';
        for (char c : field) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    };
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string number = std::to_string(i);
        quoted("Root/Group " + std::to_string(random() % 50));
        text += ',';
        quoted("Entry " + number);
        text += ',';
        quoted("user" + number + "@example.org");
        text += ',';
        quoted(passwordOf(i, random));
        text += ',';
        quoted("https://site" + number + ".example.com/login");
        text += ',';
        std::string notes;
        const unsigned lines = 2 + random() % 3;
        for (unsigned line = 0; line < lines; ++line) {
            if (line > 0) notes += line % 2 ? "\r\n" : "\n";
            notes += "Note " + std::to_string(line) + " of entry " + number + ", said \"keep it\", and more text";
        }
        quoted(notes);
        text += ",\"\",\"0\",\"2024-03-01T10:00:00Z\",\"2023-01-15T08:30:00Z\"\n";
    }
    return text;
}
