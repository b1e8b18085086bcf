// Lines, paths and polygons of image_unified, drawn in place on the calling thread.
#include "orv/image_drawing.h"

#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_pixel_rows.h"
#include "orv/image_unified.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orv
{
namespace
{
// Region bits: 1 left of column 0, 2 right of x_max, 4 above row 0, 8 below y_max; 0 means inside.
int outcode(int x, int y, int x_max, int y_max)
{
  const int horizontal = x < 0 ? 1 : (x > x_max ? 2 : 0);
  return horizontal | (y < 0 ? 4 : (y > y_max ? 8 : 0));
}

// start + a * b / c in single precision, truncated toward zero; the differences are taken
// in 64 bits so that far-away end points cannot overflow them.
int moved_to(int start, std::int64_t a, std::int64_t b, std::int64_t c)
{
  const float v = float(start) + float(a) * float(b) / float(c);
  // 2147483520 is the largest float below 2^31, so the clamped value always converts to int.
  return int(std::max(-2147483648.0f, std::min(v, 2147483520.0f)));
}

// Rounds to int with halves away from zero.
int round_away(double v)
{
  // Clamping to ±1e9 keeps lround's result inside int for far-off corner positions.
  return int(std::lround(std::max(-1e9, std::min(v, 1e9))));
}

struct point_f
{
  float x, y;
};

// Squared distance of (x, y) from the segment a-b; a segment of length 0 measures from b.
// The integer terms are taken in double (exact up to 2^53): b may be a previous point
// anywhere in the int range, whose squared distance does not fit even 64 bits.
float distance2(int x, int y, int ax, int ay, int bx, int by)
{
  const double dx = double(bx) - ax, dy = double(by) - ay;
  const double length2 = dx * dx + dy * dy;
  point_f nearest{float(bx), float(by)};
  if (length2 != 0) {
    // t is the projection of (x, y) on a-b as a fraction of its length: below 0 the nearest point
    // is a, within 0..1 it lies on the segment, and above 1 it stays b.
    const float t = float((double(x) - ax) * dx + (double(y) - ay) * dy) / float(length2);
    if (t < 0)
      nearest = {float(ax), float(ay)};
    else if (!(t > 1))
      nearest = {float(ax) + t * float(dx), float(ay) + t * float(dy)};
  }
  const float ex = float(x) - nearest.x, ey = float(y) - nearest.y;
  return ex * ex + ey * ey;
}

// 0 inside the hard core, 1024 at and beyond the radius, falling linearly between.
int fall_off(float d2, float radius, float hardness)
{
  float v = std::min(std::sqrt(d2) / radius, 1.0f);
  if (v < 0)
    v = 0;
  // Capping the hardness below 1 keeps the divisor 1 - hard nonzero. Example: radius 10, hardness
  // 0.5 and distance 7.5 give v = 0.75, then (0.75 - 0.5) / 0.5 = 0.5, so 512; distance 4 gives 0.
  const float hard = std::min(hardness, 0.9999f);
  v = v - hard;
  if (v > 0)
    v = v / (1 - hard);
  return int(std::min(std::max(v, 0.0f), 1.0f) * 1024);
}

struct stroke
{
  int x0, y0, x1, y1;
  float radius, hardness;
  bool joint; // a previous segment whose cover is left out
  // The previous point and its stroke; the joint's fall-off is measured along the segment from
  // (x0, y0) to that point.
  int prev_x, prev_y;
  float prev_radius, prev_hardness;

  // Cover in 1024ths for pixel (x, y), or 0 to leave it unchanged.
  int coverage(int x, int y) const
  {
    const int k = fall_off(distance2(x, y, x0, y0, x1, y1), radius, hardness);
    if (!joint)
      return 1024 - k;
    if (k == 0)
      return 1024;
    // The pixel already got 1024 - k_prev from the previous segment, so only the missing part is
    // blended: g solves (1024 - g) * k_prev = 1024 * k. Example: k = 256 and k_prev = 512 give g =
    // 512, and half over half yields the wanted 768 cover. When k >= k_prev, g is 0 and the pixel
    // is left alone.
    const int k_prev = fall_off(distance2(x, y, x0, y0, prev_x, prev_y), prev_radius, prev_hardness);
    if (k_prev == 0)
      return 0;
    const int g = int(float(k_prev - k) / float(k_prev) * 1024);
    return g > 0 ? g : 0;
  }
};

void blend_byte(unsigned char& x, unsigned char v, int g)
{
  // Linear mix in 1024ths: x = 100, v = 200 and g = 512 give 150.
  x = static_cast<unsigned char>(((1024 - g) * x + g * v) / 1024);
}

void blend_word(pixel_argb& x, pixel_argb colour, int g)
{
  const pixel_argb alpha = colour >> 24;
  // A fully transparent colour erases: the destination's alpha shrinks by g / 1024 and its colour
  // stays.
  if (alpha == 0) {
    const pixel_argb a = ((1024 - g) * (x >> 24)) / 1024;
    x = (x & 0x00FFFFFFu) | a << 24;
    return;
  }
  // Otherwise the cover scales the colour's alpha (g = 512 on alpha 255 gives 127), and the result
  // is composited over the destination.
  const pixel_argb scaled = pixel_argb(int(float(g) * (1.0f / 1024) * float(alpha)));
  x = blend_argb_over(x, (colour & 0x00FFFFFFu) | scaled << 24);
}

void blend_pixel(pixel<1>& x, const pixel<1>& v, int g)
{
  blend_byte(x[0], v[0], g);
}

void blend_pixel(pixel<3>& x, const pixel<3>& v, int g)
{
  for (int k = 0; k < 3; ++k)
    blend_byte(x[k], v[k], g);
}

void blend_pixel(pixel<4>& x, const pixel<4>& v, int g)
{
  blend_word(x.value, v.value, g);
}

void blend_pixel(pixel_argb& x, pixel_argb v, int g)
{
  blend_word(x, v, g);
}

void fill_pixel(pixel<1>& x, const pixel<1>& v, bool)
{
  x = v;
}

void fill_pixel(pixel<3>& x, const pixel<3>& v, bool)
{
  x = v;
}

void fill_word(pixel_argb& x, pixel_argb v, bool alpha_only)
{
  // With alpha_only, only the top (alpha) byte is replaced and the destination's colour stays.
  x = alpha_only ? (x & 0x00FFFFFFu) | (v & 0xFF000000u) : v;
}

void fill_pixel(pixel<4>& x, const pixel<4>& v, bool alpha_only)
{
  fill_word(x.value, v.value, alpha_only);
}

void fill_pixel(pixel_argb& x, pixel_argb v, bool alpha_only)
{
  fill_word(x, v, alpha_only);
}

// Calls `visit(x, y)` for the pixels of the line from (x0, y0) to (x1, y1), both included.
template <typename Visit>
void bresenham(int x0, int y0, int x1, int y1, Visit visit)
{
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Both end points are visited, and x and y may both step in one round, giving 8-connected
  // pixels. draw_line clips the ends into the image first, so the differences cannot overflow.
  int err = dx - dy;
  visit(x0, y0);
  while (x0 != x1 || y0 != y1) {
    const int e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
    visit(x0, y0);
  }
}

// Where the edges of the closed outline `corners` cross row y (edges count for the rows
// min < y <= max), sorted; `to_int` turns each double position into an int. The differences
// are taken in double: vertices may lie anywhere in the int range.
template <typename Points, typename ToInt>
void crossings(const Points& corners, int n, int y, ToInt to_int, std::vector<int>& out)
{
  out.clear();
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const int yi = corners[i].y, yj = corners[j].y;
    // Half-open rule: an edge counts for min < y <= max. A vertex the outline passes through is
    // counted once, while a peak or valley vertex is counted twice or not at all, which keeps the
    // even-odd pairing right. Horizontal edges never count.
    if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
      const int xi = corners[i].x, xj = corners[j].x;
      out.push_back(to_int(xi + (double(xj) - xi) * ((double(y) - yi) / (double(yj) - yi))));
    }
  }
  std::sort(out.begin(), out.end());
}

// Calls `span(start, end)` for the even-odd spans of sorted crossings, clamped to 0..width.
template <typename Span>
void for_each_span(const std::vector<int>& xs, int width, Span span)
{
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
    // The crossings are sorted, so once a span starts at or past the width no later one is
    // visible. Spans are half-open [start, end).
    if (xs[i] >= width)
      return;
    if (xs[i + 1] <= 0)
      continue;
    span(std::max(xs[i], 0), std::min(xs[i + 1], width));
  }
}

// A NaN or infinite radius or hardness, this segment's or the previous one's, names no
// stroke: its fall-off would not be a number, so nothing is drawn.
bool finite_stroke(float radius, float hardness, float prev_radius, float prev_hardness)
{
  return std::isfinite(radius) && std::isfinite(hardness) && std::isfinite(prev_radius) &&
         std::isfinite(prev_hardness);
}

template <typename Impl>
bool has_pixels(const image_unified<Impl>& image)
{
  return image_store_traits<Impl>::width(image) > 0 && image_store_traits<Impl>::height(image) > 0;
}

template <typename Impl>
void check_pixel_size(image_unified<Impl>& image, const char* operation)
{
  detail::require_bytes_per_pixel(image, detail::store_pixel_bytes<Impl>(), operation);
  detail::detach_pixels(image);
}

template <typename Impl>
void antialiased_pass(image_unified<Impl>& image, const stroke& s, const typename image_store_traits<Impl>::pixel_type& v)
{
  using traits = image_store_traits<Impl>;
  using pixel_type = typename traits::pixel_type;
  const int w = traits::width(image), h = traits::height(image);
  const int dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const std::int64_t length2 = std::int64_t(dx) * dx + std::int64_t(dy) * dy;
  const float length = float(std::sqrt(double(length2)));
  // A zero-length segment takes the x axis as its direction, so the rectangle becomes a square
  // around the point.
  const float ux = length2 == 0 ? 1.0f : float(dx) / length, uy = length2 == 0 ? 0.0f : float(dy) / length;
  // (m, n) is the unit direction times reach = radius + 1. The corners push each end out by reach
  // along the segment and to either side, enclosing every pixel with nonzero cover. Example: (10,
  // 10)-(20, 10) with radius 3 gives reach 4, m = 4, n = 0, and corners (6, 6), (24, 6), (24, 14),
  // (6, 14).
  const float reach = s.radius + 1, m = reach * ux, n = reach * uy;
  const float fx0 = float(s.x0), fy0 = float(s.y0), fx1 = float(s.x1), fy1 = float(s.y1);
  const point_2d corners[4] = {{round_away(fx0 + n - m), round_away(fy0 - m - n)},
                               {round_away(fx1 + n + m), round_away(fy1 - m + n)},
                               {round_away(fx1 - n + m), round_away(fy1 + m + n)},
                               {round_away(fx0 - n - m), round_away(fy0 + m - n)}};
  int top = corners[0].y, bottom = corners[0].y;
  for (const point_2d& c : corners) {
    top = std::min(top, c.y);
    bottom = std::max(bottom, c.y);
  }
  std::vector<int> xs;
  xs.reserve(std::size_t(h));
  // Rows outside the corners' range have no crossings.
  for (int y = std::max(top + 1, 0); y <= std::min(bottom, h - 1); ++y) {
    // In the example, rows 7..14 cross at 6 and 24, so pixels 6..23 are tested, and only those
    // with nonzero cover are blended.
    crossings(corners, 4, y, round_away, xs);
    pixel_type* line = detail::row_of<pixel_type>(image, y);
    for_each_span(xs, w, [&](int start, int end) {
      for (int x = start; x < end; ++x)
        if (const int g = s.coverage(x, y))
          blend_pixel(line[x], v, g);
    });
  }
}
}

bool clip_line(int& x0, int& y0, int& x1, int& y1, int x_max, int y_max)
{
  int code0 = outcode(x0, y0, x_max, y_max), code1 = outcode(x1, y1, x_max, y_max);
  // Each round puts one point on a border; a handful of rounds always settles a line.
  for (int round = 0; round < 16; ++round) {
    // Both ends inside: false means the possibly moved line is to be drawn.
    if ((code0 | code1) == 0)
      return false;
    // Both ends beyond one border: true, nothing to draw.
    if (code0 & code1)
      return true;
    // The divisor below is never zero, because a zero difference along the chosen axis would put
    // both ends past the same border, which is rejected above. Example with x_max = y_max = 9:
    // (-5, 5)-(5, 5) moves the start to x = 0, y = 5 + 5 * 0 / 10 = 5, and the next round accepts
    // (0, 5)-(5, 5).
    const bool start = code0 != 0;
    const int code = start ? code0 : code1;
    const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
    int x, y;
    if (code & 8) {
      y = y_max;
      x = moved_to(x0, std::int64_t(y_max) - y0, dx, dy);
    } else if (code & 4) {
      y = 0;
      x = moved_to(x0, -std::int64_t(y0), dx, dy);
    } else if (code & 2) {
      x = x_max;
      y = moved_to(y0, dy, std::int64_t(x_max) - x0, dx);
    } else {
      x = 0;
      y = moved_to(y0, -std::int64_t(x0), dy, dx);
    }
    if (start) {
      x0 = x, y0 = y;
      code0 = outcode(x0, y0, x_max, y_max);
    } else {
      x1 = x, y1 = y;
      code1 = outcode(x1, y1, x_max, y_max);
    }
  }
  // A line still unsettled after 16 rounds is treated as outside, so nothing is drawn.
  return true;
}

pixel_argb blend_argb_over(pixel_argb destination, pixel_argb colour)
{
  const float a = float(colour >> 24) / 255;
  // Nearly opaque and nearly transparent colours take a short cut; past them s >= a > 0.001, so 1
  // / s stays finite.
  if (a > 0.999f)
    return colour;
  if (a < 0.001f)
    return destination;
  // b is the destination's share left after the colour covers a of it, s is the resulting alpha,
  // and each channel is a weighted mean. For alpha 128 over an opaque destination, s is about 1
  // and each channel about the mean of both.
  const float b = (1 - a) * (float(destination >> 24) / 255);
  const float s = a + b;
  const float q = 1 / s;
  const auto mix = [&](int shift) {
    const float c = float(colour >> shift & 255), d = float(destination >> shift & 255);
    return pixel_argb(int((c * a + d * b) * q)) & 255;
  };
  return (pixel_argb(int(s * 255)) & 255) << 24 | mix(16) << 16 | mix(8) << 8 | mix(0);
}

template <typename Impl>
void image_unified<Impl>::draw_line(int x0, int y0, int x1, int y1,
                                    const typename image_store_traits<Impl>::pixel_type& value)
{
  using traits = image_store_traits<Impl>;
  using pixel_type = typename traits::pixel_type;
  check_pixel_size(*this, "draw_line");
  // Nothing happens for an empty image or a line wholly outside it; otherwise clip_line moves the
  // end points onto the border.
  if (!has_pixels(*this) || clip_line(x0, y0, x1, y1, traits::width(*this) - 1, traits::height(*this) - 1))
    return;
  // Pixels are overwritten with value, not blended.
  bresenham(x0, y0, x1, y1, [&](int x, int y) { detail::row_of<pixel_type>(*this, y)[x] = value; });
}

template <typename Impl>
void image_unified<Impl>::draw_line(int x0, int y0, int x1, int y1,
                                    const typename image_store_traits<Impl>::pixel_type& value, float radius,
                                    float hardness, int prev_x, int prev_y, float prev_radius, float prev_hardness)
{
  using traits = image_store_traits<Impl>;
  check_pixel_size(*this, "draw_line");
  if (!has_pixels(*this) || !finite_stroke(radius, hardness, prev_radius, prev_hardness) ||
      clip_line(x0, y0, x1, y1, traits::width(*this) - 1, traits::height(*this) - 1))
    return;
  // A negative previous radius or hardness stands for this segment's own value.
  const float joint_radius = prev_radius < 0 ? radius : prev_radius;
  // The joint applies only when the previous point is not (0, 0) and its radius exceeds 1, so a
  // previous point at the origin counts as none.
  const stroke s{x0,     y0,     x1,           y1, radius, hardness, (prev_x != 0 || prev_y != 0) && joint_radius > 1,
                 prev_x, prev_y, joint_radius, prev_hardness < 0 ? hardness : prev_hardness};
  // A radius above 1 gets the antialiased pass, and a radius below 4 also gets the hard 1-pixel
  // line on top: radius 2 gets both, 1 only the line, 5 only the pass.
  if (radius > 1)
    antialiased_pass(*this, s, value);
  if (radius < 4)
    draw_line(x0, y0, x1, y1, value);
}

template <typename Impl>
void image_unified<Impl>::draw_path(const std::vector<point_2d>& points,
                                    const typename image_store_traits<Impl>::pixel_type& value, float radius,
                                    float hardness, bool closed)
{
  const std::size_t n = points.size();
  // Fewer than two points draw nothing.
  if (n < 2)
    return;
  const auto segment = [&](const point_2d& a, const point_2d& b) {
    // Each segment is drawn without a joint (previous point (0, 0)), so where neighbours overlap
    // at a shared point both covers are blended in.
    draw_line(a.x, a.y, b.x, b.y, value, radius, hardness, 0, 0, -1, -1);
  };
  for (std::size_t i = 1; i < n; ++i)
    segment(points[i - 1], points[i]);
  if (closed)
    segment(points[n - 1], points[0]);
}

template <typename Impl>
int image_unified<Impl>::draw_polygon(const std::vector<point_2d>& points,
                                      const typename image_store_traits<Impl>::pixel_type& value, bool alpha_only)
{
  using traits = image_store_traits<Impl>;
  using pixel_type = typename traits::pixel_type;
  check_pixel_size(*this, "draw_polygon");
  const int w = traits::width(*this), h = traits::height(*this);
  if (!has_pixels(*this))
    return 0;
  int count = 0;
  std::vector<int> xs;
  xs.reserve(std::size_t(h));
  // Crossings are truncated toward zero here, while the stroke rectangle rounds halves away from
  // zero.
  const auto truncate = [](double x) { return int(x); };
  // Every row is scanned and filled by the even-odd rule, with values written rather than blended;
  // the result is the number of pixels set.
  for (int y = 0; y < h; ++y) {
    crossings(points, int(points.size()), y, truncate, xs);
    pixel_type* line = detail::row_of<pixel_type>(*this, y);
    for_each_span(xs, w, [&](int start, int end) {
      for (int x = start; x < end; ++x)
        fill_pixel(line[x], value, alpha_only);
      count += end - start;
    });
  }
  return count;
}

// The templates are defined only in this file, so each store type that draws needs its members
// instantiated here.
#define ORV_DRAWING_FOR(Impl)                                                                                       \
  template void image_unified<Impl>::draw_line(int, int, int, int, const image_store_traits<Impl>::pixel_type&);    \
  template void image_unified<Impl>::draw_line(int, int, int, int, const image_store_traits<Impl>::pixel_type&,     \
                                               float, float, int, int, float, float);                               \
  template void image_unified<Impl>::draw_path(const std::vector<point_2d>&,                                        \
                                               const image_store_traits<Impl>::pixel_type&, float, float, bool);    \
  template int image_unified<Impl>::draw_polygon(const std::vector<point_2d>&,                                      \
                                                 const image_store_traits<Impl>::pixel_type&, bool);

ORV_DRAWING_FOR(image_simple<1>)
ORV_DRAWING_FOR(image_simple<3>)
ORV_DRAWING_FOR(image_simple<4>)
ORV_DRAWING_FOR(image_crossbreed)
ORV_DRAWING_FOR(image_freeimage)
#undef ORV_DRAWING_FOR
}
