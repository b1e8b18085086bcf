// The program's side of the RAW decoder: the checks it can make itself, then LibRaw in the
// decoder helper, whose picture it copies into the caller's target.
#include "orv/raw_decoder.h"

#include "orv/decode_helper.h"
#include "orv/decode_limit.h"

#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <iostream>
#include <new>

namespace orv
{
namespace
{
constexpr int refused_flags = 0x1 | 0x2 | 0x8; // preview, 8-bit display, unprocessed
// LibRaw keeps its sides in 16 bits; anything larger is a broken reply.
constexpr int max_side = 0xFFFF;

// Told naming `subject` where it is given ("<subject> is not decoded: <why>").
raw_decode_result fail(const std::string& subject, std::string why)
{
  if (subject.empty())
    std::cerr << "RAW decoding failed: " << why << std::endl;
  else
    report_not_decoded(subject, why);
  raw_decode_result result;
  result.refusal = std::move(why);
  return result;
}

// A side the helper replied, 1 to max_side; 0 for anything else.
int side_of(const std::string& word)
{
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int side = std::stoi(word);
  return side <= max_side ? side : 0;
}

// Rows are addressed as row * pitch in int, as LibRaw does.
bool rows_addressable(std::ptrdiff_t pitch, int height)
{
  return pitch * height <= 0x7FFFFFFF;
}

struct helper_picture
{
  int width = 0, height = 0;
  std::size_t profile_bytes = 0;
};

// The reply "<width> <height> <profile bytes>", checked; width 0 when it is not one. The
// profile comes from the file: no larger than it.
helper_picture picture_of(const std::vector<std::string>& reply, std::size_t size)
{
  if (reply.size() != 3 || reply[2].size() > 12 || reply[2].find_first_not_of("0123456789") != std::string::npos)
    return {};
  const helper_picture picture{side_of(reply[0]), side_of(reply[1]), std::size_t(std::stoull(reply[2]))};
  if (picture.width == 0 || picture.height == 0 || picture.profile_bytes > size ||
      !rows_addressable((std::ptrdiff_t(picture.width) * 6 + 3) & ~std::ptrdiff_t(3), picture.height))
    return {};
  return picture;
}

raw_decode_result copy_picture(const unsigned char* from, const helper_picture& picture, const raw_target& out)
{
  const std::size_t row = std::size_t(picture.width) * 6;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(out.first_row + y * out.pitch, from + std::size_t(y) * row, row);
  raw_decode_result result;
  result.ok = true;
  result.width = picture.width;
  result.height = picture.height;
  const unsigned char* profile = from + row * std::size_t(picture.height);
  result.icc_profile.assign(profile, profile + picture.profile_bytes);
  return result;
}

// The photosites the identify reply "<across> <down>" names; 0 when it names none.
std::uint64_t photosites_of(const std::vector<std::string>& reply)
{
  const int across = reply.size() == 2 ? side_of(reply[0]) : 0, down = reply.size() == 2 ? side_of(reply[1]) : 0;
  return std::uint64_t(across) * std::uint64_t(down);
}

// True when the decode ended as libgomp ends a process whose OpenMP team can't be started (the
// user's process limit, or no room for the threads' stacks).
bool team_not_started(const decode_helper_run& helper)
{
  return helper.last_words().rfind("libgomp: Thread creation failed", 0) == 0;
}

// LibRaw's decode; where its team can't be started, once more with a team of one, which starts
// no thread.
std::string decode_with_a_team_that_starts(decode_helper_run& helper, int flags, const decode_limits& limits,
                                           const std::string& subject)
{
  const std::string why = helper.run("raw-decode", {std::to_string(flags)}, limits);
  if (!team_not_started(helper))
    return why;
  std::cerr << "RAW decoding" << (subject.empty() ? "" : " of " + subject)
            << ": LibRaw's threads could not be started; decoding again on one thread" << std::endl;
  return helper.run("raw-decode", {std::to_string(flags), "1"}, limits);
}

raw_decode_result decode_in_helper(decode_helper_run& helper, std::size_t size, int flags, std::uint64_t photosites,
                                   const raw_target_provider& target, const std::string& subject)
{
  if (const std::string why =
        decode_with_a_team_that_starts(helper, flags, raw_decode_limits(size, photosites), subject);
      !why.empty())
    return fail(subject, why);
  const helper_picture picture = picture_of(helper.reply(), size);
  if (picture.width == 0)
    return fail(subject, "the RAW decoder's reply makes no sense");
  const raw_target out = target(picture.width, picture.height);
  if (!out.first_row) // the target's memory is this program's
    return fail(subject, own_memory_refusal("for the pixels"));
  if (out.pitch < std::ptrdiff_t(picture.width) * 6 || !rows_addressable(out.pitch, picture.height))
    return fail(subject, "no memory for the pixels");
  std::string why;
  const std::shared_ptr<unsigned char> pixels =
    helper.output(std::uint64_t(picture.width) * std::uint64_t(picture.height) * 6 + picture.profile_bytes, why);
  if (!pixels)
    return fail(subject, why);
  return copy_picture(pixels.get(), picture, out);
}

// The threads OpenMP gives LibRaw: OMP_NUM_THREADS's first number, else one a processor this
// process may run on.
std::uint64_t openmp_team()
{
  const char* asked = std::getenv("OMP_NUM_THREADS");
  const unsigned long count = asked ? std::strtoul(asked, nullptr, 10) : 0;
  if (count > 0 && count <= 4096)
    return count;
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::uint64_t(std::max(1, CPU_COUNT(&set))) : 1;
}

}

decode_limits raw_identify_limits(std::size_t size)
{
  return decode_limits_for(0, size, 0, 0);
}

decode_limits raw_decode_limits(std::size_t size, std::uint64_t photosites)
{
  decode_limits limits = decode_limits_for(raw_decode_limit_bytes, size, 0, 0);
  limits.memory_bytes = added_bytes(limits.memory_bytes, decoded_bytes(openmp_team(), raw_decode_thread_bytes(), 1));
  // LibRaw with the store's settings took 58 s of processor time (its threads together) on a
  // 60 megapixel DNG here at a load average of 19: four times that.
  limits.cpu_seconds = added_bytes(limits.cpu_seconds, decoded_bytes(photosites, 4, 1) / 1000000);
  limits.wall_ms = decode_wall_ms_for(limits.cpu_seconds);
  return limits;
}

raw_decode_result decode_raw(const unsigned char* data, std::size_t size, int flags, const raw_target_provider& target,
                             const std::string& subject)
{
  if (!data || size == 0)
    return fail(subject, "no data");
  if (flags & refused_flags)
    return fail(subject, "preview, display and unprocessed loads are not supported");
  if (const std::string why = libraw_structure_refusal(data, size); !why.empty())
    return fail(subject, why);
  try {
    decode_helper_run helper(data, size, "the RAW decoder");
    if (const std::string why = helper.run("raw-identify", {}, raw_identify_limits(size)); !why.empty())
      return fail(subject, why);
    const std::uint64_t photosites = photosites_of(helper.reply());
    if (photosites == 0)
      return fail(subject, "the RAW decoder's reply makes no sense");
    const auto lock = lock_libraw();
    return decode_in_helper(helper, size, flags, photosites, target, subject);
  } catch (const std::bad_alloc&) {
    return fail(subject, own_memory_refusal());
  }
}

bool raw_identifies(const unsigned char* data, std::size_t size, std::string& refusal)
{
  refusal.clear();
  if (!data || size == 0)
    return false;
  decode_helper_run helper(data, size, "the RAW decoder");
  const std::string why = helper.run("raw-identify", {}, raw_identify_limits(size));
  if (!helper.replied())
    refusal = why;
  return why.empty();
}

std::unique_lock<std::mutex> lock_libraw()
{
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}
}
