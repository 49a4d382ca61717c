# Writes the header that names the version and the commit of a build (cmake -P, at every
# build): OUT gets DM_BUILD_VERSION, the program's version from client/app/settings_catalogue.h,
# and DM_BUILD_COMMIT, the checked-out commit ("+modified" when the tree differs from it;
# "unknown" outside a git checkout). The file is rewritten only when that changes, so an
# unchanged tree rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DOUT=.../build_version.h -P cmake/BuildVersion.cmake
file(STRINGS "${SOURCE_DIR}/client/app/settings_catalogue.h" version_line REGEX "kProgramVersion = \"[0-9.]+")
string(REGEX MATCH "[0-9][0-9.]*" version "${version_line}")
if(NOT version)
  set(version "unknown")
endif()

set(commit "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE head_rc ERROR_QUIET)
  if(head_rc EQUAL 0 AND head)
    set(commit "${head}")
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" diff-index --quiet HEAD --
                    RESULT_VARIABLE dirty_rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT dirty_rc EQUAL 0)
      string(APPEND commit "+modified")
    endif()
  endif()
endif()

file(WRITE "${OUT}.new" "// Written at build time by cmake/BuildVersion.cmake.\n"
                        "#define DM_BUILD_VERSION \"${version}\"\n"
                        "#define DM_BUILD_COMMIT \"${commit}\"\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
