// Reads the XML export of KeePassXC and KeePass 2 (KeePass XML (2.x)) with
// expat, fed in pieces of any size, in memory that does not grow with the
// input.
//
// Each Entry of each Group is an entry: its name is the path of its groups,
// the root group's Name first, joined by "/", then "/" and its Title, as
// KeePassXC's CSV export names it ("Root/Mail/Title"; with an empty Title
// "Root/Mail/", as there too; a group without a Name counts as one named
// ""); its username is UserName and its password Password. A group's Name
// applies to all its entries and subgroups wherever it stands: KeePass
// writes it first, another tool may write it after them. While an open
// group has no Name yet, its entries (their records, and the malformed
// records of their faults) are held in secret memory, up to 1 MiB, and
// handed on in the order they came once every open group has a Name, or
// has ended without one, or the reading stops. Past 1 MiB, those held are
// handed on under the path as known, one malformed record says so, and
// the entries after it are handed on as they come until then. No other
// String (Notes, URL, custom fields) is read. Each Entry of an entry's
// History is a former password of it (history true), with the
// entry's name, its own UserName and the line of its own Entry start tag.
// KeePass stores a copy of the entry at every edit, so most copies repeat a
// password: a former password equal to the entry's current one, or to an
// earlier former password of the entry, is skipped, so that each is listed
// once. Past 100 different former passwords of one entry, the rest are
// not read: one malformed record for the entry says so. An empty
// password is no entry. An entry's line is that of its Entry start tag; its
// current password is handed on when its History starts (KeePass writes the
// History last) or at its end. Of a name or username, the first
// KeptNameBytes are kept, cut at a UTF-8 character and followed by "…" when
// cut; of a password, the first KeptPasswordBytes and its length.
//
// Refused when nothing has been handed on yet, otherwise one malformed
// record at its line after which reading stops:
// - a root element other than KeePassFile, or a document type declaration
//   (KeePass writes none; so no entity is ever declared, and as no handler
//   for external entities is set, expat never loads one);
// - a value marked Protected (other than "False"): encrypted, as in the XML
//   inside a .kdbx database, not an export;
// - what would make expat hold more than a KeePass export needs: a piece of
//   markup (a tag with its attributes, a comment, a reference) longer than
//   64 KiB, elements nested deeper than 1024, an element or attribute name
//   longer than 256 bytes, more than 1024 different such names (expat keeps
//   every one it meets for the whole reading).
// Text that is not well-formed XML is one malformed record at the line of
// the error, "not well-formed XML: " and expat's reason (never the text),
// and reading stops; the entries before it stay handed on. A String of an
// entry whose Value comes before its Key, or that follows the entry's
// History, is one malformed record for the entry, and reading goes on.
#pragma once

#include <cstddef>
#include <memory>

#include "exports/export_reader.h"

class KeePassXmlReader {
public:
    explicit KeePassXmlReader(ExportSink& sink);
    ~KeePassXmlReader();
    KeePassXmlReader(const KeePassXmlReader&) = delete;
    KeePassXmlReader& operator=(const KeePassXmlReader&) = delete;

    void Feed(const char* bytes, std::size_t count);
    // The end of the input.
    void Finish();

    // The bytes held: what expat has allocated, and the reader's own state.
    std::size_t HeldBytes() const;

private:
    class Parser;
    std::unique_ptr<Parser> parser_;
};
