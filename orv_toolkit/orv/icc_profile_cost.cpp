#include "orv/icc_profile_cost.h"

#include "orv/decode_limit.h"

#include <QByteArray>

#include <algorithm>

// Figures follow Little CMS 2.14's readers (cmstypes.c), its curve building (cmsgamma.c: a
// parametric or segmented curve is sampled into a 4096-entry 16-bit table, each sample a
// search over the segments) and its stage evaluation (cmslut.c: a CLUT of n inputs
// interpolates between 2^n corners of each output).
namespace orv
{
namespace
{
constexpr std::uint64_t grid_samples = 33 * 33 * 33;
constexpr std::uint64_t curve_table_entries = 4096;
constexpr std::uint64_t stage_bytes = 128;
constexpr std::uint64_t segment_bytes = 112;
constexpr std::uint32_t max_tags = 100;
constexpr std::uint32_t max_channels = 16;
constexpr std::uint32_t max_clut_inputs = 15;

std::uint64_t mul(std::uint64_t a, std::uint64_t b)
{
  return decoded_bytes(a, b, 1);
}

constexpr std::uint32_t sig(const char (&s)[5])
{
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// One walk over a profile: reads are checked against its bytes, and every step adds to the
// cost, so the walk ends once the cost passes a limit.
class profile_walk
{
public:
  profile_walk(const unsigned char* data, std::size_t size) : data(data), size(size) {}

  icc_profile_cost cost;

  bool over() const
  {
    return cost.memory_bytes > icc_profile_memory_limit_bytes || cost.work() > icc_profile_work_limit;
  }

  void add_cost(std::uint64_t memory, std::uint64_t build, std::uint64_t sample)
  {
    cost.memory_bytes = added_bytes(cost.memory_bytes, memory);
    cost.build_steps = added_bytes(cost.build_steps, added_bytes(build, 1)); // every step counts
    cost.sample_steps = added_bytes(cost.sample_steps, sample);
  }

  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= size && n <= size - at; }

  bool u8(std::uint64_t at, std::uint32_t& v) const
  {
    if (!fits(at, 1))
      return false;
    v = data[at];
    return true;
  }

  bool u16(std::uint64_t at, std::uint32_t& v) const
  {
    if (!fits(at, 2))
      return false;
    v = std::uint32_t(data[at]) << 8 | data[at + 1];
    return true;
  }

  bool u32(std::uint64_t at, std::uint32_t& v) const
  {
    if (!fits(at, 4))
      return false;
    v = std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
        data[at + 3];
    return true;
  }

  void tags();

private:
  void tag(std::uint32_t at);
  std::uint64_t curve(std::uint32_t at);
  void lut(std::uint32_t at, bool sixteen);
  void lut_ab(std::uint32_t at, bool a_to_b);
  bool curve_set(std::uint32_t at, std::uint32_t count);
  bool clut(std::uint32_t at, std::uint32_t inputs, std::uint32_t outputs, std::uint64_t entry_bytes);
  void mpe(std::uint32_t at);
  bool mpe_element(std::uint32_t at);
  bool mpe_curves(std::uint32_t at);
  bool segmented_curve(std::uint32_t at);
  bool position_table(std::uint32_t at, std::uint32_t count) const
  {
    return fits(at, 0) && count <= (size - at) / 8;
  }

  const unsigned char* data;
  std::size_t size;
};

// Little CMS opens no profile of more than 100 tags, and reads no tag that lies past the
// header's size (or the data's, if smaller).
void profile_walk::tags()
{
  std::uint32_t declared = 0;
  std::uint32_t count = 0;
  if (!u32(0, declared) || !u32(128, count) || count > max_tags)
    return;
  const std::uint64_t end = std::min<std::uint64_t>(declared, size);
  for (std::uint32_t i = 0; i < count && !over(); ++i) {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (!u32(132 + 12 * i + 4, offset) || !u32(132 + 12 * i + 8, length))
      return;
    const std::uint32_t last = offset + length; // wraps as Little CMS's sum does
    if (offset == 0 || length == 0 || last > end || last < offset)
      continue;
    tag(offset);
  }
}

void profile_walk::tag(std::uint32_t at)
{
  std::uint32_t type = 0;
  if (!u32(at, type))
    return;
  if (type == sig("curv") || type == sig("para"))
    curve(at);
  else if (type == sig("mft1") || type == sig("mft2"))
    lut(at, type == sig("mft2"));
  else if (type == sig("mAB ") || type == sig("mBA "))
    lut_ab(at, type == sig("mAB "));
  else if (type == sig("mpet"))
    mpe(at);
}

// A curv or para curve: its size in bytes, 0 when Little CMS can't read it.
std::uint64_t profile_walk::curve(std::uint32_t at)
{
  static const std::uint32_t parameters[] = {1, 3, 4, 5, 7};
  std::uint32_t type = 0;
  std::uint32_t count = 0;
  if (!u32(at, type))
    return 0;
  if (type == sig("curv") && u32(at + 8, count)) {
    const std::uint64_t entries = count <= 1 ? curve_table_entries : count;
    add_cost(stage_bytes + 2 * entries, entries, 1);
    return 12 + 2 * std::uint64_t(count);
  }
  if (type == sig("para") && u16(at + 8, count) && count < 5) {
    add_cost(stage_bytes + 2 * curve_table_entries, curve_table_entries, 1);
    return 12 + 4 * parameters[count];
  }
  return 0;
}

// lut8 and lut16: input tables, a CLUT of grid^inputs x outputs, output tables. Little CMS
// allocates the CLUT before it reads a byte of it, and copies it into the stage (lut8 widens it
// to 16 bits first).
void profile_walk::lut(std::uint32_t at, bool sixteen)
{
  std::uint32_t inputs = 0, outputs = 0, grid = 0, in_entries = 256, out_entries = 256;
  if (!u8(at + 8, inputs) || !u8(at + 9, outputs) || !u8(at + 10, grid) || grid == 1)
    return;
  if (inputs == 0 || inputs > max_channels || outputs == 0 || outputs > max_channels)
    return;
  if (sixteen && (!u16(at + 48, in_entries) || !u16(at + 50, out_entries) || in_entries > 0x7FFF ||
                  out_entries > 0x7FFF))
    return;
  std::uint64_t entries = grid == 0 ? 0 : outputs;
  for (std::uint32_t i = 0; i < inputs; ++i)
    entries = mul(entries, grid);
  const std::uint64_t tables = std::uint64_t(inputs) * in_entries + std::uint64_t(outputs) * out_entries;
  add_cost(added_bytes(2 * tables, mul(entries, sixteen ? 4 : 5)), added_bytes(tables, entries),
           added_bytes(inputs + outputs + 9, mul(outputs, std::uint64_t(1) << inputs)));
}

// lutAtoB and lutBtoA: up to three sets of curves, a matrix and a CLUT, each at its offset.
void profile_walk::lut_ab(std::uint32_t at, bool a_to_b)
{
  std::uint32_t in = 0, out = 0, offsets[5] = {}; // B, matrix, M, CLUT, A
  if (!u8(at + 8, in) || !u8(at + 9, out) || in == 0 || in >= max_channels || out == 0 || out >= max_channels)
    return;
  for (int i = 0; i < 5; ++i)
    if (!u32(at + 12 + 4 * std::uint32_t(i), offsets[i]))
      return;
  const std::uint32_t b = a_to_b ? out : in;
  const std::uint32_t m = a_to_b ? out : in;
  const std::uint32_t a = a_to_b ? in : out;
  if (offsets[1] != 0)
    add_cost(stage_bytes, 12, 12);
  if ((offsets[4] != 0 && !curve_set(at + offsets[4], a)) || (offsets[3] != 0 && !clut(at + offsets[3], in, out, 2)))
    return;
  if (offsets[2] != 0 && !curve_set(at + offsets[2], m))
    return;
  if (offsets[0] != 0)
    curve_set(at + offsets[0], b);
}

// `count` embedded curves one after the other, each aligned to four bytes.
bool profile_walk::curve_set(std::uint32_t at, std::uint32_t count)
{
  if (count > max_channels)
    return false;
  std::uint64_t next = at;
  for (std::uint32_t i = 0; i < count && !over(); ++i) {
    const std::uint64_t length = next <= 0xFFFFFFFFu ? curve(std::uint32_t(next)) : 0;
    if (length == 0)
      return false;
    next += (length + 3) & ~std::uint64_t(3);
  }
  return !over();
}

// A CLUT: 16 grid sizes, then (lutAtoB) a precision byte, then the table Little CMS allocates
// whole before reading it.
bool profile_walk::clut(std::uint32_t at, std::uint32_t inputs, std::uint32_t outputs, std::uint64_t entry_bytes)
{
  if (inputs > max_clut_inputs || !fits(at, 16))
    return false;
  std::uint64_t entries = outputs;
  for (std::uint32_t i = 0; i < inputs; ++i) {
    const std::uint32_t grid = data[at + i];
    if (grid <= 1)
      return false;
    entries = mul(entries, grid);
  }
  add_cost(added_bytes(stage_bytes, mul(entries, entry_bytes)), entries,
           added_bytes(inputs, mul(outputs, std::uint64_t(1) << inputs)));
  return !over();
}

// multiProcessElements: a position table of elements, each read on its own even when many
// entries point at the same bytes. The pipeline is copied once more for the transform.
void profile_walk::mpe(std::uint32_t at)
{
  std::uint32_t in = 0, out = 0, count = 0;
  if (!u16(at + 8, in) || !u16(at + 10, out) || !u32(at + 12, count))
    return;
  if (in == 0 || in >= max_channels || out == 0 || out >= max_channels || !position_table(at + 16, count))
    return;
  for (std::uint32_t i = 0; i < count && !over(); ++i) {
    std::uint32_t offset = 0;
    if (!u32(at + 16 + std::uint64_t(8) * i, offset) || !mpe_element(at + offset))
      return;
  }
}

bool profile_walk::mpe_element(std::uint32_t at)
{
  std::uint32_t type = 0, in = 0, out = 0;
  if (!u32(at, type))
    return false;
  if (type == sig("bACS") || type == sig("eACS")) {
    add_cost(0, 0, 0);
    return true;
  }
  if (!u16(at + 8, in) || !u16(at + 10, out))
    return false;
  if (type == sig("cvst"))
    return in == out && mpe_curves(at);
  if (type == sig("matf")) {
    if (in >= max_channels || out >= max_channels)
      return false;
    const std::uint64_t n = std::uint64_t(in) * out + out;
    add_cost(2 * (stage_bytes + 8 * n), n, n);
    return !over();
  }
  if (type == sig("clut"))
    return in != 0 && out != 0 && clut(at + 12, in, out, 8);
  return false;
}

// A curve set: one segmented curve for each channel, at offsets from the element.
bool profile_walk::mpe_curves(std::uint32_t at)
{
  std::uint32_t channels = 0;
  if (!u16(at + 8, channels) || !position_table(at + 12, channels))
    return false;
  for (std::uint32_t i = 0; i < channels; ++i) {
    std::uint32_t offset = 0;
    if (!u32(at + 12 + std::uint64_t(8) * i, offset) || !segmented_curve(at + offset))
      return false;
  }
  return true;
}

// A segmented curve: break points, then formula or sampled segments. Little CMS samples it
// into its 16-bit table and evaluates it by a search from the last segment.
bool profile_walk::segmented_curve(std::uint32_t at)
{
  static const std::uint32_t parameters[] = {4, 5, 5};
  std::uint32_t type = 0, segments = 0;
  if (!u32(at, type) || type != sig("curf") || !u16(at + 8, segments) || segments == 0)
    return false;
  const std::uint64_t build = mul(curve_table_entries, segments);
  add_cost(2 * (2 * curve_table_entries + segment_bytes * segments), build, segments);
  std::uint64_t next = at + 12 + 4 * (std::uint64_t(segments) - 1);
  for (std::uint32_t i = 0; i < segments && !over(); ++i) {
    std::uint32_t count = 0;
    if (!u32(next, type))
      return false;
    if (type == sig("parf") && u16(next + 8, count) && count < 3) {
      next += 12 + 4 * parameters[count];
    } else if (type == sig("samf") && u32(next + 8, count)) {
      add_cost(8 * (std::uint64_t(count) + 1), added_bytes(count, segments), 0); // and the missing first point
      next += 12 + 4 * std::uint64_t(count);
    } else {
      return false;
    }
  }
  return !over();
}

}

std::uint64_t icc_profile_cost::work() const
{
  return added_bytes(build_steps, mul(sample_steps, grid_samples));
}

icc_profile_cost measure_icc_profile(const unsigned char* data, std::size_t size)
{
  profile_walk walk(data, size);
  walk.tags();
  return walk.cost;
}

std::string icc_profile_refusal(const QByteArray& profile)
{
  const icc_profile_cost cost =
    measure_icc_profile(reinterpret_cast<const unsigned char*>(profile.constData()), std::size_t(profile.size()));
  if (cost.memory_bytes > icc_profile_memory_limit_bytes)
    return "its colour pipelines hold more than the limit of " +
           std::to_string(icc_profile_memory_limit_bytes / 1000000) + " MB";
  if (cost.work() > icc_profile_work_limit)
    return "its colour pipelines take more than the limit of " + std::to_string(icc_profile_work_limit / 1000000) +
           " million steps";
  return {};
}
}
