# Hardening, on every target: position-independent code and executables, a
# strong stack protector, stack clash protection, full RELRO and immediate
# binding; in optimised builds the C library's fortified functions as well
# (they need optimisation, and in a build without it the C library warns that
# they are off).
#
# These flags come after the builder's own CFLAGS, CXXFLAGS and LDFLAGS on
# each command line, so a packager's flags add to them and never switch them
# off.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" tarsel_build_type)
set(tarsel_builder_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tarsel_build_type}}")

# A builder who asks for more (-fstack-protector-all, a higher fortify level)
# keeps it.
if(NOT tarsel_builder_flags MATCHES "-fstack-protector-all")
  add_compile_options(-fstack-protector-strong)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection TARSEL_HAS_STACK_CLASH_PROTECTION)
if(TARSEL_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()

# The sanitizers check memory accesses themselves; fortified calls would
# bypass their interceptors.
set(tarsel_fortify ON)
if(TARSEL_SANITIZE OR TARSEL_FUZZ)
  set(tarsel_fortify OFF)
elseif(tarsel_builder_flags MATCHES "-D_FORTIFY_SOURCE=([0-9]+)")
  if(CMAKE_MATCH_1 GREATER_EQUAL 2)
    set(tarsel_fortify OFF)
  endif()
endif()

if(tarsel_fortify)
  # The configurations whose optimisation level (the last -O option of the
  # general and the configuration's flags) is above -O0.
  set(tarsel_configs ${CMAKE_CONFIGURATION_TYPES})
  if(NOT tarsel_configs)
    set(tarsel_configs "${CMAKE_BUILD_TYPE}")
  endif()
  set(tarsel_optimised_configs "")
  foreach(config IN LISTS tarsel_configs)
    string(TOUPPER "${config}" upper)
    set(level "")
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    list(POP_BACK levels level)
    string(STRIP "${level}" level)
    if(level AND NOT level STREQUAL "-O0")
      list(APPEND tarsel_optimised_configs "${config}")
    endif()
  endforeach()

  if(CMAKE_CONFIGURATION_TYPES AND tarsel_optimised_configs)
    list(JOIN tarsel_optimised_configs "," configs)
    add_compile_options("$<$<CONFIG:${configs}>:-U_FORTIFY_SOURCE>" "$<$<CONFIG:${configs}>:-D_FORTIFY_SOURCE=2>")
  elseif(tarsel_optimised_configs)
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
endif()
