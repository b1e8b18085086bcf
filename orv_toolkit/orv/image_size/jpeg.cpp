// JPEG: the frame libjpeg decodes, the coefficients it keeps for a file of several scans and
// the passes its scans make over them, and the thumbnails FreeImage's plugin decodes (JFXX and
// EXIF).
#include "orv/image_size/reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace orv::image_size
{
namespace
{
// What libjpeg-turbo 2.1 (libjpeg62) decodes: 8-bit samples, sides up to 65500, up to 10
// components, each sampled 1 to 4 times.
constexpr unsigned jpeg_max_side = 65500;
constexpr std::size_t jpeg_max_components = 10;
constexpr std::size_t jpeg_max_scan_components = 4;
constexpr std::uint64_t block_bytes = 64 * 2; // a block's coefficients, 16 bits each
// FreeImage decodes the thumbnails of a thumbnail too; deeper than this a file is refused
// rather than walked on.
constexpr int most_thumbnail_depth = 8;

struct jpeg_component
{
  unsigned id, h, v;
};

struct jpeg_frame
{
  std::uint64_t width = 0, height = 0;
  bool progressive = false;
  std::size_t count = 0;
  unsigned h_max = 1, v_max = 1;
  std::array<jpeg_component, jpeg_max_components> components{};
};

// How far a walk through a JPEG got and what it met on the way.
struct jpeg_walk
{
  std::size_t at = 2;
  std::optional<jpeg_frame> frame;
  std::uint64_t scans = 0;
  bool several_scans = false;
  std::uint64_t scan_bytes = 0;      // the coefficients of the components of every scan
  std::uint64_t thumbnail_bytes = 0; // what the thumbnails' decodes hold
  std::uint64_t thumbnail_work = 0;
  std::uint64_t metadata_bytes = 0;  // what FreeImage keeps of the EXIF blocks
  std::uint64_t saved_markers = 0;  // APPn and COM segments the decoders keep
};

// What a marker leaves the walk to do: go on, stop where the decoder stops, stop where it
// fails (before the first scan: nothing is decoded), or refuse the file.
enum class step
{
  next,
  end,
  fail,
  refuse
};

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b)
{
  return a / b + (a % b != 0);
}

// libjpeg's next_marker from `at`: bytes up to an FF are skipped, FF fill bytes too, FF 00 is
// data; the code after them is the marker, and `at` moves past it. Empty where the data ends
// first: the decoders' sources then insert EOI.
std::optional<unsigned> next_marker(const bytes& b, std::size_t& at)
{
  while (at < b.size) {
    const void* ff = std::memchr(b.data + at, 0xFF, b.size - at);
    if (!ff)
      break;
    at = std::size_t(static_cast<const unsigned char*>(ff) - b.data) + 1;
    while (at < b.size && b.data[at] == 0xFF)
      ++at;
    if (at < b.size && b.data[at] != 0)
      return b.data[at++];
    ++at;
  }
  at = b.size;
  return std::nullopt;
}

// The SOFn segment at `at` (past its marker) as libjpeg accepts it.
std::optional<jpeg_frame> frame_at(const bytes& b, std::size_t at, bool progressive)
{
  if (!b.has(at, 8))
    return std::nullopt;
  jpeg_frame f;
  f.height = b.be(at + 3, 2);
  f.width = b.be(at + 5, 2);
  f.count = b.data[at + 7];
  f.progressive = progressive;
  if (b.be(at, 2) != 8 + 3 * f.count || !b.has(at, 8 + 3 * f.count) || b.data[at + 2] != 8 || f.width == 0 ||
      f.height == 0 || f.width > jpeg_max_side || f.height > jpeg_max_side || f.count == 0 ||
      f.count > jpeg_max_components)
    return std::nullopt;
  for (std::size_t c = 0; c < f.count; ++c) {
    const unsigned sampling = b.data[at + 9 + 3 * c];
    f.components[c] = {b.data[at + 8 + 3 * c], sampling >> 4, sampling & 15};
    if (f.components[c].h < 1 || f.components[c].h > 4 || f.components[c].v < 1 || f.components[c].v > 4)
      return std::nullopt;
    f.h_max = std::max(f.h_max, f.components[c].h);
    f.v_max = std::max(f.v_max, f.components[c].v);
  }
  return f;
}

// A component's coefficients in libjpeg's whole-image array: its blocks at its sampling,
// rounded up to whole MCUs.
std::uint64_t component_bytes(const jpeg_frame& f, const jpeg_component& c)
{
  const std::uint64_t across = ceil_div(f.width * c.h, f.h_max * 8), down = ceil_div(f.height * c.v, f.v_max * 8);
  return ceil_div(across, c.h) * c.h * ceil_div(down, c.v) * c.v * block_bytes;
}

std::uint64_t coefficient_bytes(const jpeg_frame& f)
{
  std::uint64_t sum = 0;
  for (std::size_t c = 0; c < f.count; ++c)
    sum += component_bytes(f, f.components[c]);
  return sum;
}

// The frame component a scan names by `id`: libjpeg looks among the first four only.
const jpeg_component* scan_component(const jpeg_frame& f, unsigned id)
{
  const auto end = f.components.begin() + std::ptrdiff_t(std::min(f.count, jpeg_max_scan_components));
  const auto found = std::find_if(f.components.begin(), end, [id](const jpeg_component& c) { return c.id == id; });
  return found == end ? nullptr : &*found;
}

// The SOS segment at `at`: counts the scan and the coefficients it passes over.
step read_scan(const bytes& b, jpeg_walk& w)
{
  if (!w.frame || !b.has(w.at, 3))
    return step::fail;
  const std::size_t count = b.data[w.at + 2], length = 6 + 2 * count;
  if (b.be(w.at, 2) != length || count < 1 || count > jpeg_max_scan_components || !b.has(w.at, length))
    return step::fail;
  std::uint64_t bytes_in_scan = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const jpeg_component* c = scan_component(*w.frame, b.data[w.at + 3 + 2 * k]);
    if (!c)
      return step::fail;
    bytes_in_scan += component_bytes(*w.frame, *c);
  }
  if (w.scans++ == 0)
    w.several_scans = w.frame->progressive || count < w.frame->count;
  w.scan_bytes = added_bytes(w.scan_bytes, bytes_in_scan);
  w.at += length;
  return w.several_scans ? step::next : step::end;
}

step read_frame(const bytes& b, unsigned code, jpeg_walk& w)
{
  if (w.frame)
    return step::fail;
  w.frame = frame_at(b, w.at, code == 0xC2 || code == 0xCA);
  if (!w.frame)
    return step::fail;
  w.at += 8 + 3 * w.frame->count;
  return step::next;
}

// The JPEG FreeImage's EXIF reader decodes from a TIFF structure of EXIF data: the range
// that IFD1's JPEGInterchangeFormat and JPEGInterchangeFormatLength name (each read as 32 bits
// whatever its type, the last of each counting, their sum in 32 bits). Size 0 for none; empty
// where the reader reads outside the block to tell.
std::optional<bytes> exif_thumbnail_in(const bytes& tiff)
{
  const bytes none{tiff.data, 0};
  if (tiff.size < 8)
    return std::nullopt;
  const bool little = tiff.tag_at(0, "II*\0");
  if (!little && !tiff.tag_at(0, "MM\0*"))
    return none;
  const auto number = [&](std::size_t at, int count) { return little ? tiff.le(at, count) : tiff.be(at, count); };
  const std::uint64_t first = number(4, 4);
  if (first > tiff.size)
    return none;
  if (!tiff.has(first, 2) || !tiff.has(first + 2 + 12 * number(first, 2), 4))
    return std::nullopt;
  const std::uint64_t next = number(first + 2 + 12 * number(first, 2), 4);
  if (next == 0 || next + 2 > tiff.size)
    return none;
  std::uint64_t offset = 0, length = 0;
  for (std::uint64_t entry = next + 2; entry < next + 2 + 12 * number(next, 2); entry += 12) {
    if (entry + 12 >= tiff.size)
      return none;
    offset = number(entry, 2) == 0x201 ? number(entry + 8, 4) : offset;
    length = number(entry, 2) == 0x202 ? number(entry + 8, 4) : length;
  }
  if (offset == 0 || length == 0 || ((offset + length) & 0xFFFFFFFF) > tiff.size)
    return none;
  if (offset + length > tiff.size)
    return std::nullopt;
  return bytes{tiff.data + offset, std::size_t(length)};
}

// The same for an APP1 block: the TIFF structure after "Exif\0\0".
std::optional<bytes> exif_thumbnail(const bytes& app1)
{
  if (app1.size < 6 || std::memcmp(app1.data, "Exif\0\0", 6) != 0)
    return bytes{app1.data, 0};
  return exif_thumbnail_in(bytes{app1.data + 6, app1.size - 6});
}

// FreeImage's reading of an EXIF block's directories (Exif.cpp's jpeg_read_exif_dir): from
// IFD0 it follows the EXIF, GPS and interoperability pointers and the IFD a maker note starts
// (at one of a few offsets into the note, or where a Fujifilm note says), once for each
// directory and entry it resumes at, and stores every entry whose value lies in the block.
// Ordinary blocks make a few dozen visits; far more are refused rather than walked.
constexpr std::size_t most_exif_visits = 1024;

struct exif_visit
{
  std::uint64_t directory, entry;
  bool maker_note;
  bool operator<(const exif_visit& o) const
  {
    return std::tie(directory, entry, maker_note) < std::tie(o.directory, o.entry, o.maker_note);
  }
};

struct exif_walk
{
  const bytes& tiff;
  bool little;
  std::uint64_t kept = 0;
  std::vector<exif_visit> pending;
  std::set<exif_visit> visited;

  std::uint64_t number(std::size_t at, int count) const { return little ? tiff.le(at, count) : tiff.be(at, count); }
};

int exif_type_bytes(std::uint64_t type)
{
  static constexpr int widths[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type >= 1 && type <= 12 ? widths[type - 1] : 0;
}

// Canon's maker note splits these arrays into a tag for each value.
bool split_canon_tag(std::uint64_t tag)
{
  return tag == 0x01 || tag == 0x02 || tag == 0x04 || tag == 0x12 || tag == 0xA0 || tag == 0xE0;
}

// Where a pointer entry sends the walk on; false when the entry is stored instead.
bool follow_pointer(exif_walk& w, const exif_visit& at, std::uint64_t tag, std::size_t value)
{
  const std::size_t before = w.pending.size();
  if (tag == 0x927C) {
    for (const std::uint64_t offset : {0, 6, 8, 10, 12, 18, 22})
      w.pending.push_back({value + offset, 0, true});
    if (w.tiff.has(value + 8, 4))
      w.pending.push_back({value + w.number(value + 8, 4), 0, true});
  } else if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) {
    if (const std::uint64_t offset = w.number(value, 4); offset < w.tiff.size)
      w.pending.push_back({offset, 0, false});
  }
  if (w.pending.size() == before)
    return false;
  w.pending.push_back({at.directory, at.entry + 1, at.maker_note});
  return true;
}

// One entry: counts what FreeImage stores of it (a pointer's value too, though it is followed),
// and a tag for every entry it reads, which bounds its work too; false where the directory's
// walk ends.
bool read_exif_entry(exif_walk& w, exif_visit& at)
{
  const std::size_t entry = std::size_t(at.directory + 2 + 12 * at.entry);
  w.kept = added_bytes(w.kept, freeimage_tag_bytes);
  if (!w.tiff.has(entry, 12)) { // read on past the block: its worst
    w.kept = added_bytes(w.kept, w.tiff.size);
    return false;
  }
  const std::uint64_t tag = w.number(entry, 2), count = w.number(entry + 4, 4);
  const int width = exif_type_bytes(w.number(entry + 2, 2));
  if (width == 0)
    return false;
  const std::uint64_t length = count * std::uint64_t(width);
  std::size_t value = entry + 8;
  if (length > 4) {
    const std::uint64_t offset = w.number(entry + 8, 4);
    if (length > 0xFFFFFFFF || offset > w.tiff.size || length > w.tiff.size - offset)
      return true;
    value = std::size_t(offset);
  }
  w.kept = added_bytes(w.kept, length);
  if (at.maker_note && split_canon_tag(tag))
    w.kept = added_bytes(w.kept, decoded_bytes(count, freeimage_tag_bytes, 1));
  return !follow_pointer(w, at, tag, value);
}

// A directory from the entry the walk resumes at; false to refuse the block.
bool read_exif_directory(exif_walk& w, exif_visit at)
{
  if (!w.visited.insert(at).second)
    return true;
  if (w.visited.size() > most_exif_visits)
    return false;
  if (!w.tiff.has(std::size_t(std::min<std::uint64_t>(at.directory, w.tiff.size)), 2))
    return true;
  const std::uint64_t entries = w.number(std::size_t(at.directory), 2);
  if (at.directory + 12 * entries > w.tiff.size)
    return true;
  for (; at.entry < entries && w.kept <= decode_limit_bytes; ++at.entry)
    if (!read_exif_entry(w, at))
      break;
  return true;
}

// The tags FreeImage keeps of an EXIF block (a TIFF header and its directories): their values
// and its raw copy of the block, and as much again while it stores one, at every copy alive
// together. Empty to refuse the block.
std::optional<std::uint64_t> exif_metadata_in(const bytes& tiff)
{
  const bool little = tiff.tag_at(0, "II*\0");
  if (!tiff.has(0, 8) || (!little && !tiff.tag_at(0, "MM\0*")))
    return 0;
  exif_walk w{tiff, little, 0, {}, {}};
  const std::uint64_t first = w.number(4, 4);
  if (first > tiff.size)
    return 0;
  w.pending.push_back({first, 0, false});
  while (!w.pending.empty() && w.kept <= decode_limit_bytes) {
    const exif_visit at = w.pending.back();
    w.pending.pop_back();
    if (!read_exif_directory(w, at))
      return std::nullopt;
  }
  const std::uint64_t kept = added_bytes(w.kept, tiff.size);
  return added_bytes(decoded_bytes(kept, metadata_copies, 1), decoded_bytes(tiff.size, 2, 1));
}

// The same for an APP1 block: the TIFF structure after "Exif\0\0".
std::optional<std::uint64_t> exif_metadata(const bytes& app1)
{
  if (app1.size < 6 || std::memcmp(app1.data, "Exif\0\0", 6) != 0)
    return 0;
  return exif_metadata_in(bytes{app1.data + 6, app1.size - 6});
}

// The JPEG thumbnail of a JFXX block (APP0 "JFXX\0", extension code 0x10): the rest of it.
bytes jfxx_thumbnail(const bytes& app0)
{
  if (app0.size < 6 || std::memcmp(app0.data, "JFXX\0", 5) != 0 || app0.data[5] != 0x10)
    return bytes{app0.data, 0};
  return bytes{app0.data + 6, app0.size - 6};
}

// The JPEG thumbnail FreeImage decodes from an APP0 or APP1 block (size 0 for none). A block
// cut short by the end of the data is read on from the decoder's filler, where EXIF structure
// is not followed but refused (empty).
std::optional<bytes> embedded_thumbnail(unsigned code, const bytes& data, bool whole)
{
  if (code == 0xE0)
    return jfxx_thumbnail(data);
  if (code != 0xE1)
    return bytes{data.data, 0};
  if (!whole)
    return data.size >= 6 && std::memcmp(data.data, "Exif\0\0", 6) == 0 ? std::nullopt
                                                                          : std::optional<bytes>(bytes{data.data, 0});
  return exif_thumbnail(data);
}

std::optional<jpeg_walk> walk_jpeg(const bytes& b, int depth, bool thumbnails, bool after_scan = true);
declared_size size_of(const jpeg_walk& w);

// FreeImage keeps every APPn and COM segment (jpeg_save_markers), Qt the COM, APP1 and APP2
// ones; libjpeg-turbo appends each to its list by walking the list from its start, so n of
// them take n^2 / 2 steps: 100,000 empty comments (400 KB of file) take 15 s. A step, a cache
// miss, counts as a pass over 16 bytes: past about 31,000 such segments a file is refused.
constexpr std::uint64_t saved_marker_step_work = 16;

bool saved_marker(unsigned code)
{
  return code == 0xFE || (code >= 0xE0 && code <= 0xEF);
}

std::uint64_t saved_markers_work(std::uint64_t markers)
{
  return decoded_bytes(markers, markers / 2, saved_marker_step_work);
}

// Adds a thumbnail FreeImage decodes: it holds its bitmap (rows of at most 4 bytes a pixel)
// and its decoder's bytes, then a clone beside it. False to refuse the file.
bool add_thumbnail(const std::optional<bytes>& thumbnail, jpeg_walk& w, int depth)
{
  if (!thumbnail)
    return false;
  if (thumbnail->size == 0)
    return true;
  const auto walk = depth < most_thumbnail_depth ? walk_jpeg(*thumbnail, depth + 1, true) : std::nullopt;
  if (!walk)
    return false;
  if (walk->scans == 0)
    return true;
  const declared_size size = size_of(*walk);
  if (size.decode_work > decode_work_limit_bytes)
    return false; // beyond the limit alone, whatever carries it
  const std::uint64_t held = added_bytes(decoded_bytes(size.width, size.height, 4), size.decoder_bytes);
  w.thumbnail_bytes = added_bytes(w.thumbnail_bytes, added_bytes(held, held));
  w.thumbnail_work = added_bytes(w.thumbnail_work, size.decode_work);
  return true;
}

bool add_metadata(const std::optional<std::uint64_t>& bytes, jpeg_walk& w)
{
  w.metadata_bytes = added_bytes(w.metadata_bytes, bytes.value_or(0));
  return bytes.has_value();
}

// A segment of the length that follows its marker (libjpeg reads a length below 2 as 2),
// with the thumbnails in it. A segment cut short by the end of the data ends the walk; after
// the scans, FreeImage still reads its thumbnails.
step skip_segment(const bytes& b, unsigned code, jpeg_walk& w, int depth, bool thumbnails)
{
  if (!b.has(w.at, 2))
    return step::end;
  const std::size_t length = std::max<std::size_t>(b.be(w.at, 2), 2);
  const bytes data{b.data + w.at + 2, std::min(length - 2, b.size - w.at - 2)};
  const bool whole = b.has(w.at, length);
  w.saved_markers += thumbnails && saved_marker(code);
  if (thumbnails && (whole || w.scans > 0) && !add_thumbnail(embedded_thumbnail(code, data, whole), w, depth))
    return step::refuse;
  if (thumbnails && whole && code == 0xE1 && !add_metadata(exif_metadata(data), w))
    return step::refuse;
  if (!whole)
    return step::end;
  w.at += length;
  return step::next;
}

bool has_length(unsigned code)
{
  return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDC || code == 0xDD || code == 0xFE ||
         (code >= 0xE0 && code <= 0xEF);
}

// libjpeg's read_markers: SOI first and once; frames it decodes (SOF0, 1, 2, 9, 10) once,
// others fail; RSTn and TEM carry nothing; other codes fail, except that inside scan data a
// restart's resynchronisation skips those below the frame markers.
step marker_step(const bytes& b, unsigned code, jpeg_walk& w, int depth, bool thumbnails)
{
  if (code == 0xD8)
    return step::fail;
  if (code == 0xD9)
    return step::end;
  if (code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA)
    return read_frame(b, code, w);
  if (code == 0xDA)
    return read_scan(b, w);
  if (has_length(code))
    return skip_segment(b, code, w, depth, thumbnails);
  if ((code >= 0xD0 && code <= 0xD7) || code == 0x01)
    return step::next;
  return w.scans > 0 && code < 0xC0 ? step::next : step::fail;
}

// After one scan of all components the decoders read on to EOI (jpeg_finish_decompress), and
// libjpeg keeps the APPn and COM segments it meets there too, up to a marker it fails on.
std::uint64_t markers_after_scan(const bytes& b, std::size_t at)
{
  std::uint64_t markers = 0;
  for (auto code = next_marker(b, at); code && *code != 0xD9; code = next_marker(b, at)) {
    if ((*code >= 0xD0 && *code <= 0xD7) || *code == 0x01)
      continue;
    if (!has_length(*code) || !b.has(at, 2))
      break;
    markers += saved_marker(*code);
    at += std::max<std::size_t>(b.be(at, 2), 2);
  }
  return markers;
}

// The markers up to where the decoder stops: after the first scan when there is one scan of
// all components, else at EOI. With `thumbnails`, the thumbnails FreeImage decodes at `depth`
// are counted, and with `after_scan` the segments kept after one scan. Empty to refuse the file.
std::optional<jpeg_walk> walk_jpeg(const bytes& b, int depth, bool thumbnails, bool after_scan)
{
  jpeg_walk w;
  if (!b.has(0, 2) || b.data[0] != 0xFF || b.data[1] != 0xD8)
    return w;
  for (auto code = next_marker(b, w.at); code; code = next_marker(b, w.at)) {
    const step s = marker_step(b, *code, w, depth, thumbnails);
    if (s == step::refuse)
      return std::nullopt;
    if (s != step::next)
      break;
  }
  if (thumbnails && after_scan && w.scans == 1 && !w.several_scans)
    w.saved_markers += markers_after_scan(b, w.at);
  return w;
}

// FreeImage's bitmap takes a byte a component, CMYK converted to RGB; the coefficients of a
// file of several scans are held whole and passed over by every scan, then once for the pixels;
// FreeImage's EXIF tags are held beside.
declared_size size_of(const jpeg_walk& w)
{
  const jpeg_frame& f = *w.frame;
  const std::uint64_t coefficients = w.several_scans ? coefficient_bytes(f) : 0;
  const std::uint64_t work = w.several_scans ? added_bytes(w.scan_bytes, coefficients) : 0;
  return declared_size{f.width, f.height, peak_bytes_per_pixel(std::min<std::uint64_t>(f.count, 3), false),
                       added_bytes(added_bytes(coefficients, w.thumbnail_bytes), w.metadata_bytes),
                       added_bytes(added_bytes(work, w.thumbnail_work), saved_markers_work(w.saved_markers))};
}
}

// A file the decoders fail on before the first scan has no size.
std::optional<declared_size> jpeg_size(const bytes& b)
{
  const auto walk = walk_jpeg(b, 0, true);
  if (!walk || walk->scans == 0)
    return std::nullopt;
  return size_of(*walk);
}

std::uint64_t jpeg_header_work(const bytes& b)
{
  const auto walk = walk_jpeg(b, 0, true, false);
  return walk ? saved_markers_work(walk->saved_markers) : std::numeric_limits<std::uint64_t>::max();
}

jpeg_stream jpeg_stream_size(const bytes& b)
{
  const auto walk = walk_jpeg(b, 0, false);
  if (!walk || walk->scans == 0)
    return jpeg_stream{0, 0, walk ? walk->at : b.size};
  const declared_size size = size_of(*walk);
  return jpeg_stream{size.decoder_bytes, size.decode_work, walk->at};
}

std::optional<embedded_decode> embedded_jpeg_bytes(const bytes& b, int depth)
{
  jpeg_walk carrier;
  if (!add_thumbnail(b, carrier, depth))
    return std::nullopt;
  return embedded_decode{carrier.thumbnail_bytes, carrier.thumbnail_work};
}

std::optional<embedded_decode> exif_thumbnail_bytes(const bytes& tiff, int depth)
{
  jpeg_walk carrier;
  if (!add_thumbnail(exif_thumbnail_in(tiff), carrier, depth))
    return std::nullopt;
  return embedded_decode{carrier.thumbnail_bytes, carrier.thumbnail_work};
}

std::optional<std::uint64_t> exif_metadata_bytes(const bytes& tiff)
{
  return exif_metadata_in(tiff);
}
}
