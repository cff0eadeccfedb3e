# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on: fortified libc calls, a strong stack protector,
# format checks, full RELRO and immediate binding. harnel runs as root and
# reads device input; everything that goes into a package is built this way.
#
# Fortified calls need an optimising build, and the sanitizers bring checks
# of their own, so Debug and sanitizer builds go without.
option(SORBEL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

set(SORBEL_HARDENED OFF)
if(SORBEL_HARDENING AND NOT SORBEL_SANITIZE
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    set(SORBEL_HARDENED ON)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # Optimisation and debug information are the build type's choice; the
      # source path stays in the debug information, for debuggers.
      list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?|ffile-prefix-map=.*)$")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
      string(REPLACE ";" " " shown "${flags}")
      message(STATUS "Hardening ${kind}: ${shown}")
    endforeach()
  else()
    message(WARNING "dpkg-buildflags is missing: building without Debian's hardening flags")
  endif()
endif()
