/*
 * Writes and reads one preset in QDataStream's standard layout: the name string, a block count,
 * each block as an int kind followed by a QVariant-style value (type id, a null flag on streams
 * that have one, then the payload), and finally a pair count and the string pairs. Writing goes
 * through write_block_value, which picks the variant type from the block kind. Reading goes
 * through bounded_reader, which wraps the stream, checks every count and string length against the
 * bytes left before allocating, and marks anything unexpected as ReadCorruptData. read_preset
 * resets the preset first and empties both lists when any read fails.
 */
#include "preset_stream.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace
{
using preset_type = presets_model::preset_type;
using number_block_type = presets_model::number_block_type;

// Streamed as a user-type name: the char* operator writes a length that counts the terminating
// zero, then the bytes, so sizeof matches that length exactly.
const char number_type_name[] = "presets_model::number_block_type";
// Qt 5 and later streams use QMetaType::User here instead; user_type_id picks between the two from
// the stream version.
constexpr quint32 qt4_user_type = 127; // QVariant::UserType before Qt 5

// Smallest encodings, used to bound counts by the bytes left.
constexpr qint64 min_block_bytes = 4 + 4 + 4; // kind, variant type, int payload
// Both an empty and a null QString take only their 4-byte length field.
constexpr qint64 min_pair_bytes = 4 + 4;      // two empty strings

quint32 user_type_id(const QDataStream& s)
{
  return s.version() < QDataStream::Qt_5_0 ? qt4_user_type : quint32(QMetaType::User);
}

// Streams from Qt 4.2 on carry a one-byte is-null flag after the variant type.
bool has_null_flag(const QDataStream& s)
{
  return s.version() >= QDataStream::Qt_4_2;
}

void write_variant_head(QDataStream& out, quint32 type)
{
  out << type;
  if (has_null_flag(out))
    out << qint8(0);
}

void write_block_value(QDataStream& out, const presets_model::filename_block_type& block)
{
  if (block.first == filename_block_kind::text) {
    write_variant_head(out, QMetaType::QString);
    out << block.second.toString();
  } else if (block.first == filename_block_kind::number) {
    const auto number = block.second.value<number_block_type>();
    write_variant_head(out, user_type_id(out));
    out << number_type_name << number.first << qint32(number.second);
  } else {
    write_variant_head(out, QMetaType::Int);
    out << qint32(block.second.toInt());
  }
}

class bounded_reader
{
public:
  explicit bounded_reader(QDataStream& in) : in(in) {}

  bool ok() const { return in.status() == QDataStream::Ok; }
  // Keeps any earlier error status and always returns false, so a check can end with `|| fail()`.
  bool fail()
  {
    if (ok())
      in.setStatus(QDataStream::ReadCorruptData);
    return false;
  }

  qint64 left() const { return in.device() ? in.device()->bytesAvailable() : 0; }

  // A count whose smallest possible elements would not fit in the bytes left is corrupt.
  bool read_count(quint32& count, qint64 min_element_bytes)
  {
    in >> count;
    if (!ok())
      return false;
    // Example: 1000 blocks need at least 12000 bytes, so with 500 bytes left the count is refused
    // before any element is read; the qint64 product cannot overflow.
    return qint64(count) * min_element_bytes <= left() || fail();
  }

  bool read_int(qint32& value)
  {
    in >> value;
    return ok();
  }

  bool read_text(QString& text)
  {
    quint32 bytes = 0;
    in >> bytes;
    if (!ok())
      return false;
    // This length marks a null QString, which differs from an empty one of length 0.
    if (bytes == 0xFFFFFFFFu) {
      text = QString();
      return true;
    }
    // An odd length cannot be UTF-16, one above int's maximum cannot size a QByteArray, and one
    // beyond the bytes left cannot be complete.
    if ((bytes & 1u) || bytes > quint32(std::numeric_limits<int>::max()) || qint64(bytes) > left())
      return fail();
    QByteArray raw(int(bytes), Qt::Uninitialized);
    if (in.readRawData(raw.data(), int(bytes)) != int(bytes))
      return fail();
    // Example: 10 bytes give 5 UTF-16 units, swapped from the stream's byte order into host order.
    text.resize(int(bytes / 2));
    if (in.byteOrder() == QDataStream::BigEndian)
      qFromBigEndian<quint16>(raw.constData(), bytes / 2, text.data());
    else
      qFromLittleEndian<quint16>(raw.constData(), bytes / 2, text.data());
    return true;
  }

  // The user-type name must be exactly the counter's name with its terminating zero.
  bool read_number_type_name()
  {
    quint32 length = 0;
    in >> length;
    if (!ok() || length != sizeof(number_type_name))
      return fail();
    char name[sizeof(number_type_name)];
    if (in.readRawData(name, int(length)) != int(length))
      return fail();
    // The comparison also covers the terminating zero.
    return std::memcmp(name, number_type_name, length) == 0 || fail();
  }

  bool read_number(QVariant& value)
  {
    number_block_type number;
    qint32 interval = 0;
    if (!read_number_type_name() || !read_text(number.first) || !read_int(interval))
      return false;
    number.second = interval;
    value = QVariant::fromValue(number);
    return true;
  }

  bool read_block_value(QVariant& value)
  {
    quint32 type = 0;
    in >> type;
    // The null flag is read only to step over it; its value is ignored.
    if (has_null_flag(in)) {
      qint8 null_flag = 0;
      in >> null_flag;
    }
    if (!ok())
      return false;
    if (type == QMetaType::QString)
      return read_text_value(value);
    if (type == QMetaType::Int)
      return read_int_value(value);
    if (type == user_type_id(in))
      return read_number(value);
    // Any other variant type, such as a double, is refused as corrupt.
    return fail();
  }

  bool read_text_value(QVariant& value)
  {
    QString text;
    if (!read_text(text))
      return false;
    value = text;
    return true;
  }

  bool read_int_value(QVariant& value)
  {
    qint32 code = 0;
    if (!read_int(code))
      return false;
    value = int(code);
    return true;
  }

  template <typename T, typename Read>
  bool read_list(QList<T>& list, qint64 min_element_bytes, Read read_element)
  {
    quint32 count = 0;
    if (!read_count(count, min_element_bytes))
      return false;
    // On failure the list keeps the elements read so far; read_preset clears it.
    for (quint32 i = 0; i < count; ++i) {
      T element;
      if (!read_element(element))
        return false;
      list.append(element);
    }
    return true;
  }

  bool read_block(presets_model::filename_block_type& block)
  {
    qint32 kind = 0;
    if (!read_int(kind) || !read_block_value(block.second))
      return false;
    // The kind is kept as read, and a value of any of the three accepted types is accepted with
    // any kind.
    block.first = kind;
    return true;
  }

  bool read_pair(presets_model::replacement_block_type& pair) { return read_text(pair.first) && read_text(pair.second); }

private:
  QDataStream& in;
};
}

void write_preset(QDataStream& out, const preset_type& preset)
{
  // Same order as read_preset: name, block count, blocks, pair count, pairs.
  out << preset.name << quint32(preset.filename_blocks.size());
  for (const auto& block : preset.filename_blocks) {
    out << qint32(block.first);
    write_block_value(out, block);
  }
  out << quint32(preset.replacement_blocks.size());
  for (const auto& pair : preset.replacement_blocks)
    out << pair.first << pair.second;
}

bool read_preset(QDataStream& in, preset_type& preset)
{
  // Reset first so that a failed read leaves no data from an earlier preset.
  preset = preset_type();
  if (in.version() < QDataStream::Qt_4_0) {
    in.setStatus(QDataStream::ReadCorruptData);
    return false;
  }
  bounded_reader reader(in);
  if (!reader.ok() || !reader.read_text(preset.name))
    return false;
  // Lambdas adapt the member readers to read_list's callback.
  const auto read_block = [&reader](auto& block) { return reader.read_block(block); };
  const auto read_pair = [&reader](auto& pair) { return reader.read_pair(pair); };
  if (reader.read_list(preset.filename_blocks, min_block_bytes, read_block) &&
      reader.read_list(preset.replacement_blocks, min_pair_bytes, read_pair))
    return true;
  // Only the lists are cleared; the name keeps whatever was read.
  preset.filename_blocks.clear();
  preset.replacement_blocks.clear();
  return false;
}
