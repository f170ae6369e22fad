# tarsel_link_load_order(TARGET LIBRARY): TARGET's executable lists first,
# among the libraries it needs, those of LIBRARY's dependency closure that
# make the dynamic loader's start-up lookups long (cmake/load_order.py).
# Nothing is added that the process would not load anyway; only the order
# of the lookups changes. It saves about a quarter of the time from exec to
# main with this WebKitGTK, in the application process.
#
# Left out under the sanitizers, whose runtime must come first, and where
# Python, ldd or readelf is missing.
function(tarsel_link_load_order target library)
  if(TARSEL_SANITIZE)
    return()
  endif()
  # A change to the script chooses again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/load_order.py)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  find_program(TARSEL_LDD ldd)
  if(CMAKE_READELF)
    set(TARSEL_READELF "${CMAKE_READELF}")
  else()
    find_program(TARSEL_READELF readelf)
  endif()
  if(NOT Python3_Interpreter_FOUND OR NOT TARSEL_LDD OR NOT TARSEL_READELF)
    message(STATUS "Load order of ${target}: left to the linker (no Python, ldd or readelf)")
    return()
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/load_order.py ${library} ${TARSEL_LDD} ${TARSEL_READELF}
    OUTPUT_VARIABLE first
    RESULT_VARIABLE status
    ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(STATUS "Load order of ${target}: left to the linker (${error})")
    return()
  endif()
  string(REPLACE "\n" ";" first "${first}")
  message(STATUS "Load order of ${target}: first ${first}")
  # Named by path, and kept even where the linker drops libraries the
  # executable does not call itself.
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${first} "-Wl,--pop-state")
endfunction()
