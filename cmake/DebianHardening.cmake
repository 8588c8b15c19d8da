# Debian's hardening flags, as dpkg-buildflags gives them for a package built
# with hardening=+all: fortified functions, the stack protector, format checks,
# and a read-only relocation table bound at start (relro, bindnow). Only the
# hardening part is taken: the optimisation and debug flags stay the build
# type's, and the reproducibility flags are left out.
#
# Sets PAGEHIT_HARDENED when the flags are in use.
set(PAGEHIT_HARDENED OFF)
# Optimised builds only (fortify needs optimisation); the sanitizer and fuzzing
# builds check memory their own way.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" OR PAGEHIT_SANITIZE OR PAGEHIT_FUZZ)
  return()
endif()
find_program(PAGEHIT_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PAGEHIT_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (Debian's dpkg-dev) not found: building without hardening flags")
  return()
endif()

function(pagehit_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
      "DEB_${kind}_MAINT_STRIP=-g -O2"
      ${PAGEHIT_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

pagehit_dpkg_buildflags(CPPFLAGS cppflags)
pagehit_dpkg_buildflags(CXXFLAGS cxxflags)
pagehit_dpkg_buildflags(LDFLAGS ldflags)
# dpkg-buildflags gives C the same hardening flags as C++.
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
set(PAGEHIT_HARDENED ON)
string(REPLACE ";" " " shown "${cppflags};${cxxflags};${ldflags}")
message(STATUS "Hardening flags: ${shown}")
