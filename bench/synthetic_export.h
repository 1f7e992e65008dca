// Synthetic exports for benchmarks: a KeePassXC export (2.6.3 and later:
// every field quoted, records end in LF) with groups, titles, usernames,
// URLs, dates, and notes of two to four lines that hold commas and doubled
// quotes; KeePass XML of the same entries as KeePassXC 2.7 writes it; and
// Bitwarden's JSON export, written an item at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// Text as KeePassXC writes it inside an XML element.
inline std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// An Entry of a KeePassXC XML export, indented for a group at the given depth.
inline std::string KeePassXmlEntry(const std::string& title, const std::string& username, const std::string& password,
                                   const std::string& url, const std::string& notes, std::size_t depth) {
    const std::string in(depth + 3, '\t'), in1 = in + '\t', in2 = in1 + '\t';
    const std::string time = "2024-03-01T10:00:00Z";
    std::string entry = in + "<Entry>\n" + in1 + "<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>\n" + in1 +
                        "<IconID>0</IconID>\n" + in1 + "<ForegroundColor/>\n" + in1 + "<BackgroundColor/>\n" + in1 +
                        "<OverrideURL/>\n" + in1 + "<Tags/>\n" + in1 + "<Times>\n";
    for (const char* name : {"LastModificationTime", "CreationTime", "LastAccessTime", "ExpiryTime"})
        entry += in2 + "<" + name + ">" + time + "</" + name + ">\n";
    entry += in2 + "<Expires>False</Expires>\n" + in2 + "<UsageCount>0</UsageCount>\n" + in2 + "<LocationChanged>" +
             time + "</LocationChanged>\n" + in1 + "</Times>\n";
    const auto string = [&](const char* key, const std::string& value, bool protect) {
        entry += in1 + "<String>\n" + in2 + "<Key>" + key + "</Key>\n" + in2 + "<Value" +
                 (protect ? " ProtectInMemory=\"True\"" : "") + ">" + XmlEscaped(value) + "</Value>\n" + in1 +
                 "</String>\n";
    };
    string("Notes", notes, false);
    string("Password", password, true);
    string("Title", title, false);
    string("URL", url, false);
    string("UserName", username, false);
    entry += in1 + "<AutoType>\n" + in2 + "<Enabled>True</Enabled>\n" + in2 +
             "<DataTransferObfuscation>0</DataTransferObfuscation>\n" + in2 + "<DefaultSequence/>\n" + in1 +
             "</AutoType>\n" + in1 + "<History/>\n" + in + "</Entry>\n";
    return entry;
}

// A KeePassXC XML export whose root group "Root" holds groups named by
// their number, entries[i] holding group i's entries (from KeePassXmlEntry
// at depth 1).
inline std::string KeePassXmlExport(const std::vector<std::string>& entries) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<KeePassFile>\n\t<Meta>\n"
        "\t\t<Generator>KeePassXC</Generator>\n\t</Meta>\n\t<Root>\n\t\t<Group>\n\t\t\t<Name>Root</Name>\n";
    for (std::size_t group = 0; group < entries.size(); ++group) {
        text += "\t\t\t<Group>\n\t\t\t\t<Name>Group " + std::to_string(group) + "</Name>\n";
        text += entries[group];
        text += "\t\t\t</Group>\n";
    }
    text += "\t\t</Group>\n\t\t<DeletedObjects/>\n\t</Root>\n</KeePassFile>\n";
    return text;
}

// The entries of SyntheticKeePassXcExport, as KeePass XML.
template <typename PasswordOf>
std::string SyntheticKeePassXml(std::size_t entries, std::uint32_t seed, PasswordOf passwordOf) {
    std::mt19937 random(seed);
    std::vector<std::string> groups(50);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string number = std::to_string(i);
        const std::size_t group = random() % 50;
        const std::string password = passwordOf(i, random);
        std::string notes;
        const unsigned lines = 2 + random() % 3;
        for (unsigned line = 0; line < lines; ++line) {
            if (line > 0) notes += "\n";
            notes += "Note " + std::to_string(line) + " of entry " + number + ", said \"keep it\", and more text";
        }
        groups[group] += KeePassXmlEntry("Entry " + number, "user" + number + "@example.org", password,
                                         "https://site" + number + ".example.com/login", notes, 1);
    }
    return KeePassXmlExport(groups);
}

// A JSON string of the text: quotes and backslashes escaped.
inline void AppendJsonString(std::string& json, std::string_view text) {
    json += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    json += '"';
}

// The start of Bitwarden's unencrypted JSON export, as Bitwarden writes it
// (two spaces a level, folders before the items), with three folders.
inline std::string BitwardenJsonStart() {
    std::string text = "{\n  \"encrypted\": false,\n  \"folders\": [";
    for (int folder = 0; folder < 3; ++folder) {
        text += folder ? ",\n" : "\n";
        text += "    {\n      \"id\": \"0b6d4c55-6f0e-4a55-9f3b-5c8e7b1f2a0" + std::to_string(folder) +
                "\",\n      \"name\": \"Folder " + std::to_string(folder) + "\"\n    }";
    }
    return text + "\n  ],\n  \"items\": [";
}

// Item number i, a login (after a comma but for the first), its history
// first as Bitwarden writes it, with a folder, URIs, notes and a custom field.
inline void AppendBitwardenItem(std::string& text, std::size_t i, std::string_view password,
                                const std::vector<std::string>& formers) {
    const std::string number = std::to_string(i);
    text += i ? ",\n    {\n" : "\n    {\n";
    text += "      \"passwordHistory\": ";
    if (formers.empty()) {
        text += "null,\n";
    } else {
        text += "[";
        for (std::size_t f = 0; f < formers.size(); ++f) {
            text += f ? ",\n" : "\n";
            text += "        {\n          \"lastUsedDate\": \"2024-03-01T10:00:00.000Z\",\n          \"password\": ";
            AppendJsonString(text, formers[f]);
            text += "\n        }";
        }
        text += "\n      ],\n";
    }
    text +=
        "      \"revisionDate\": \"2024-03-01T10:00:00.000Z\",\n"
        "      \"creationDate\": \"2023-01-15T08:30:00.000Z\",\n"
        "      \"deletedDate\": null,\n"
        "      \"id\": \"6a1c0e2f-1b1e-4a9e-8a55-" +
        std::string(12 - std::min<std::size_t>(12, number.size()), '0') + number +
        "\",\n"
        "      \"organizationId\": null,\n"
        "      \"folderId\": ";
    text += i % 4 == 3 ? std::string("null") : "\"0b6d4c55-6f0e-4a55-9f3b-5c8e7b1f2a0" + std::to_string(i % 4) + "\"";
    text += ",\n      \"type\": 1,\n      \"reprompt\": 0,\n      \"name\": \"Entry " + number +
            "\",\n      \"notes\": \"Note of entry " + number +
            ", said \\\"keep it\\\",\\nand more text\",\n"
            "      \"favorite\": false,\n"
            "      \"fields\": [\n        {\n          \"name\": \"PIN\",\n          \"value\": \"1234\",\n"
            "          \"type\": 1,\n          \"linkedId\": null\n        }\n      ],\n"
            "      \"login\": {\n        \"fido2Credentials\": [],\n        \"uris\": [\n          {\n"
            "            \"match\": null,\n            \"uri\": \"https://site" +
            number +
            ".example.com/login\"\n          }\n        ],\n"
            "        \"username\": \"user" +
            number + "@example.org\",\n        \"password\": ";
    AppendJsonString(text, password);
    text += ",\n        \"totp\": null\n      },\n      \"collectionIds\": null\n    }";
}

inline std::string BitwardenJsonEnd() { return "\n  ]\n}\n"; }
