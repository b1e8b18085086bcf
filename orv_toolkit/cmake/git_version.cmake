# Writes the component revisions into a header at build time; the file is rewritten only
# when a revision changed, so an unchanged tree does not rebuild anything.
# Inputs: SOURCE_DIR (the repository), OUTPUT (the header to write).
function(revision_of out)
  execute_process(COMMAND git log -1 --format=%h --abbrev=7 -- ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR rev STREQUAL "")
    set(rev "0000000")
  endif()
  string(SUBSTRING "${rev}" 0 7 rev)
  set(${out} "${rev}" PARENT_SCOPE)
endfunction()

# The application is the whole tree; the toolkit and its infrastructure pieces (threads,
# exceptions, storage) share the orv_toolkit folder here.
revision_of(app_rev .)
revision_of(toolkit_rev orv_toolkit)

set(content "// Written by the build (orv_toolkit/cmake/git_version.cmake); do not edit.
#pragma once
#define ORV_REVISION_APPLICATION \"${app_rev}\"
#define ORV_REVISION_INFRASTRUCTURE \"${toolkit_rev}\"
#define ORV_REVISION_TOOLKIT \"${toolkit_rev}\"
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
