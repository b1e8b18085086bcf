/*
 * Measures wall time on the steady clock from construction to destruction and prints a report:
 * step() stamps labelled moments, and the destructor prints the total, then each step's span since
 * the previous stamp, then what remains to the end.
 */
#include "orv/scope_timer.h"

#include <iostream>

namespace orv
{
namespace
{
double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
  // Truncates to whole microseconds before converting: 1,234,567 ns gives 1234 µs, printed as
  // 0.001234 seconds.
  const auto micros = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count() / 1000;
  return static_cast<double>(micros) / 1000000.0;
}

void write_throughput(double amount, double seconds)
{
  // Leaves out the rate when no byte count was given or no time passed, so a zero duration never
  // divides.
  if (amount != 0 && seconds > 0)
    std::cout << " \t" << amount / seconds / 1024 / 1024 / 1024 << " GB/s";
}
}

scope_timer::scope_timer(std::string name) : name(std::move(name)), start(std::chrono::steady_clock::now())
{
}

void scope_timer::step(const std::string& text, int bytes)
{
  // Each label starts with the step's index from 0, so the third step with text "decode" reads "2
  // decode".
  std::string label = std::to_string(steps.size());
  if (!text.empty())
    label += " " + text;
  steps.push_back({std::move(label), std::chrono::steady_clock::now(), bytes});
}

scope_timer::~scope_timer()
{
  if (!enabled)
    return;
  const auto end = std::chrono::steady_clock::now();
  const double total = seconds_between(start, end);
  if (name.empty()) {
    std::cout << "timer time: " << total << std::endl;
  } else {
    std::cout << total << " \t<- " << name;
    write_throughput(static_cast<double>(bytes), total);
    std::cout << std::endl;
  }
  auto previous = start;
  for (const auto& s : steps) {
    const double secs = seconds_between(previous, s.time);
    std::cout << "  " << secs << " \t<- " << s.label;
    write_throughput(s.bytes, secs);
    std::cout << std::endl;
    previous = s.time;
  }
  if (!steps.empty())
    std::cout << "  " << seconds_between(steps.back().time, std::chrono::steady_clock::now()) << " to end" << std::endl;
}
}
