#pragma once
#include <map>
#include <string>

// The source revisions (7 hexadecimal digits) of the program's components, written by the
// build. Complete before main() runs and never changed, so any thread may read them.
class git_version
{
public:
  // The application's revision.
  static std::string version();
  // Component name ("application", "orv_infrastructure", "orv_toolkit") to revision.
  static std::map<std::string, std::string> versions();
  // "Component: <name>\tVersion: <revision>\n" for each component, in name order.
  static std::string versions_formatted();

private:
  static const std::map<std::string, std::string> _versions;
};
