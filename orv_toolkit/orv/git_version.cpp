/*
 * Fills the revision table from build-generated macros during static initialisation, then hands
 * out copies or text built from it.
 */
#include "orv/git_version.h"

#include "git_version_data.h"

const std::map<std::string, std::string> git_version::_versions = {
    {"application", ORV_REVISION_APPLICATION},
    {"orv_infrastructure", ORV_REVISION_INFRASTRUCTURE},
    {"orv_toolkit", ORV_REVISION_TOOLKIT},
};

std::string git_version::version()
{
  return ORV_REVISION_APPLICATION;
}

std::map<std::string, std::string> git_version::versions()
{
  return _versions;
}

std::string git_version::versions_formatted()
{
  std::string text;
  // std::map iterates in key order, so the lines come out sorted by component name.
  for (const auto& entry : _versions)
    text += "Component: " + entry.first + "\tVersion: " + entry.second + "\n";
  return text;
}
