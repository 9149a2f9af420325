/*
 * Builds protocol-buffers messages by joining byte strings, from varints through tags and
 * length-delimited fields up to a whole note, and compresses bytes with zlib. Messages are made
 * from the inside out, because a message's length stands in front of it. The results are binary
 * and may hold NUL bytes, so their size must come from size().
 */
#include "kit/NoteBodyKit.h"

#include <zlib.h>

#include <stdexcept>

namespace kit {

const char kNoteMarker[] = "\xEF\xBF\xBC";

std::string PbVarint(uint64_t value) {
  // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300 gives AC
  // 02. Zero still gives one byte.
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

std::string PbTag(int field, int wireType) { return PbVarint(static_cast<uint64_t>(field) << 3 | wireType); }

std::string PbLen(int field, const std::string& payload) {
  return PbTag(field, 2) + PbVarint(payload.size()) + payload;
}

std::string NoteAttachmentRecord(const std::string& identifier, const std::string& typeIdentifier) {
  // With a 36-byte identifier, the second field's tag and one-byte length take 2 more bytes, which
  // puts the type identifier 38 bytes after the identifier's start.
  return PbLen(12, PbLen(1, identifier) + PbLen(2, typeIdentifier));
}

std::string NoteDocument(const std::string& text, const std::string& after) {
  const std::string fixed64 = PbTag(4, 1) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  // The explicit length is needed because the first byte is NUL; the literal alone would make an
  // empty string.
  const std::string fixed32 = PbTag(5, 5) + std::string("\x00\x00\x80\x3F", 4);
  const std::string inner = PbTag(1, 0) + PbVarint(300) + fixed32 + PbLen(2, text) + after;
  return PbTag(1, 0) + PbVarint(0) + fixed64 + PbLen(2, PbTag(1, 0) + PbVarint(1) + PbLen(3, inner));
}

std::string NoteDocumentWith(const std::string& text,
                             const std::vector<std::pair<std::string, std::string>>& attachments) {
  std::string after;
  for (const auto& a : attachments) after += NoteAttachmentRecord(a.first, a.second);
  return NoteDocument(text, after);
}

std::string ZlibCompress(const std::string& bytes, int level) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                bytes.size(), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  // compress2 has replaced the upper bound in `size` with the length really written.
  out.resize(size);
  return out;
}

std::string GzipCompress(const std::string& bytes) {
  z_stream s{};
  // 31 = 15 + 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  // The buffer is sized for the whole output, so one call must reach the end of the stream;
  // another result is an error.
  const int rc = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  // Released before rc is tested, so the throw does not leak the stream.
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned matters: as a signed char, a byte such as 0xEF would shift to a negative index.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace kit
