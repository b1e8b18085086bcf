#pragma once
#include <exception>
#include <string>

namespace orv
{
// The toolkit's exception: its message also reaches standard error the moment it is
// made, so it is seen even when nobody catches it.
class exception : public std::exception
{
public:
  explicit exception(const std::string& message);
  ~exception() override;
  const char* what() const noexcept override;

private:
  std::string message;
};

// Throws, as a std::string, "assert \"<expression>\" failed at <file>:<line> in <function>\n"
// when `condition` is false. The text is also written to standard error first, so an
// assertion that nobody catches is never silent.
void assert_throw(bool condition, const char* file, int line, const char* function, const char* expression);
}

#define orv_assert(expr) ::orv::assert_throw(static_cast<bool>(expr), __FILE__, __LINE__, __PRETTY_FUNCTION__, #expr)
