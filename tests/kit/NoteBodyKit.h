// Notes bodies for tests and samples: protocol-buffers documents laid out
// as the Notes app writes them, compressed with zlib.
#ifndef BRINDLE_TESTS_KIT_NOTE_BODY_KIT_H
#define BRINDLE_TESTS_KIT_NOTE_BODY_KIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// The object replacement character standing where an attachment is.
extern const char kNoteMarker[];

std::string PbVarint(uint64_t value);
std::string PbTag(int field, int wireType);
// A length-delimited field.
std::string PbLen(int field, const std::string& payload);

// An attachment record after the text: the identifier, then (38 bytes after
// its start) the type identifier, e.g. "com.apple.notes.table".
std::string NoteAttachmentRecord(const std::string& identifier, const std::string& typeIdentifier);

// A note document whose third length-delimited field is `text`, after
// fields of wire types 0, 1 and 5, two messages deep; `after` follows the
// text inside the innermost message.
std::string NoteDocument(const std::string& text, const std::string& after = "");

// A note document with `text` (markers written as kNoteMarker) and one
// attachment record per identifier and type identifier pair.
std::string NoteDocumentWith(const std::string& text,
                             const std::vector<std::pair<std::string, std::string>>& attachments);

// zlib stream (78 9C at the default level) and gzip member.
std::string ZlibCompress(const std::string& bytes, int level = -1);
std::string GzipCompress(const std::string& bytes);

// Upper-case hex, for X'..' literals in SQL text.
std::string Hex(const std::string& bytes);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_NOTE_BODY_KIT_H
