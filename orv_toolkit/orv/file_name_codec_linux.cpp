#include "orv/file_name_codec.h"

#include <QTextCodec>
#include <QVector>

namespace
{
constexpr ushort escape_base = 0xDC00; // a byte b >= 0x80 that is no UTF-8 becomes U+DC00 + b

// Length of the sequence a lead byte opens, or 0 for a byte that cannot lead one.
int sequence_length(uchar lead)
{
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (1 to 3) of the sequence led by `lead`:
// the narrower second-byte ranges shut out overlong forms, surrogates and values above U+10FFFF.
bool continues(uchar lead, int index, uchar byte)
{
  if (index == 1) {
    if (lead == 0xE0)
      return byte >= 0xA0 && byte <= 0xBF;
    if (lead == 0xED)
      return byte >= 0x80 && byte <= 0x9F;
    if (lead == 0xF0)
      return byte >= 0x90 && byte <= 0xBF;
    if (lead == 0xF4)
      return byte >= 0x80 && byte <= 0x8F;
  }
  return byte >= 0x80 && byte <= 0xBF;
}

uint decode_sequence(const uchar* bytes, int length)
{
  uint code = bytes[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    code = (code << 6) | (bytes[i] & 0x3F);
  return code;
}

void append_code_point(QString& out, uint code)
{
  if (code >= 0x10000) {
    out += QChar(QChar::highSurrogate(code));
    out += QChar(QChar::lowSurrogate(code));
  } else {
    out += QChar(ushort(code));
  }
}

void append_utf8(QByteArray& out, uint code)
{
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

class file_name_codec : public QTextCodec
{
public:
  QByteArray name() const override { return QByteArrayLiteral("x-orv-utf-8-file-names"); }
  int mibEnum() const override { return -1106; }

protected:
  // A sequence cut off at the end of a chunk waits in `state` (up to three bytes packed
  // into state_data[0]) for the next chunk; without a state it is escaped byte by byte.
  QString convertToUnicode(const char* in, int length, ConverterState* state) const override
  {
    QByteArray bytes;
    if (state && state->remainingChars > 0) {
      for (int i = 0; i < state->remainingChars; ++i)
        bytes += char((state->state_data[0] >> (8 * i)) & 0xFF);
      state->remainingChars = 0;
      state->state_data[0] = 0;
    }
    bytes.append(in, length);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const int size = bytes.size();
    QString out;
    out.reserve(size);
    int i = 0;
    while (i < size) {
      const uchar lead = data[i];
      if (lead < 0x80) {
        out += QChar(ushort(lead));
        ++i;
        continue;
      }
      const int needed = sequence_length(lead);
      int valid = needed > 0 ? 1 : 0;
      while (valid > 0 && valid < needed && i + valid < size && continues(lead, valid, data[i + valid]))
        ++valid;
      if (needed > 0 && valid == needed) {
        append_code_point(out, decode_sequence(data + i, needed));
        i += needed;
      } else if (needed > 0 && i + valid == size && state) {
        for (int k = 0; k < valid; ++k)
          state->state_data[0] |= uint(data[i + k]) << (8 * k);
        state->remainingChars = valid;
        break;
      } else {
        out += QChar(ushort(escape_base + lead));
        ++i;
      }
    }
    return out;
  }

  // A lone surrogate U+DC80..U+DCFF gives its byte back; any other lone surrogate cannot be
  // written and becomes '?'. A high surrogate at the end of a chunk waits in `state`.
  QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
  {
    QVector<ushort> units;
    units.reserve(length + 1);
    if (state && state->remainingChars > 0)
      units << ushort(state->state_data[0]);
    for (int i = 0; i < length; ++i)
      units << in[i].unicode();
    if (state) {
      state->remainingChars = 0;
      state->state_data[0] = 0;
    }
    QByteArray out;
    out.reserve(units.size() * 3);
    for (int i = 0; i < units.size(); ++i) {
      const ushort unit = units[i];
      const bool last = i + 1 == units.size();
      if (QChar::isHighSurrogate(unit) && !last && QChar::isLowSurrogate(units[i + 1])) {
        append_utf8(out, QChar::surrogateToUcs4(unit, units[i + 1]));
        ++i;
      } else if (QChar::isHighSurrogate(unit) && last && state) {
        state->state_data[0] = unit;
        state->remainingChars = 1;
      } else if (unit >= escape_base + 0x80 && unit <= escape_base + 0xFF) {
        out += char(unit - escape_base);
      } else if (QChar::isSurrogate(unit)) {
        out += '?';
        if (state)
          ++state->invalidChars;
      } else {
        append_utf8(out, unit);
      }
    }
    return out;
  }
};
}

namespace orv
{
void install_file_name_codec()
{
  QTextCodec* current = QTextCodec::codecForLocale();
  if (!current || current->mibEnum() != 106) // UTF-8
    return;
  static file_name_codec* codec = new file_name_codec; // owned by Qt's codec registry
  QTextCodec::setCodecForLocale(codec);
}
}
