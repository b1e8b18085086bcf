#pragma once
// Comparing two pieces of work on a shared machine whose speed drifts: they run in pairs, back
// to back, the first one first in even pairs and the second one first in odd pairs, so that
// both meet the same changing load; a comparison is the median of the pairs' ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
// For an even count, the mean of the middle two.
inline double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The values in the order measured: "0.81 0.77 0.92".
inline std::string listing(const std::vector<double>& values, int decimals = 2)
{
  std::string text;
  char number[32];
  for (double v : values) {
    std::snprintf(number, sizeof number, "%s%.*f", text.empty() ? "" : " ", decimals, v);
    text += number;
  }
  return text;
}

// The smallest and the largest value: "0.77-0.92".
inline std::string spread(const std::vector<double>& values, int decimals = 2)
{
  if (values.empty())
    return {};
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.*f-%.*f", decimals, *low, decimals, *high);
  return text;
}

// Milliseconds of one call.
inline double ms_of(const std::function<void()>& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct pair_runs
{
  std::vector<double> a, b;
  std::vector<double> ratios; // a / b, pair by pair
};

// `runs` pairs of `a` and `b`, in alternating order. Each returns its own time, so that what it
// prepares (fresh files, an input copy) stays outside its clock.
inline pair_runs run_pairs(int runs, const std::function<double()>& a, const std::function<double()>& b)
{
  pair_runs out;
  for (int run = 0; run < runs; ++run) {
    if (run % 2) {
      out.b.push_back(b());
      out.a.push_back(a());
    } else {
      out.a.push_back(a());
      out.b.push_back(b());
    }
    out.ratios.push_back(out.a.back() / out.b.back());
  }
  return out;
}
}
