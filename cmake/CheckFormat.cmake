# Fails when a C++ source of the project (the folders of
# scripts/source-folders, with every folder below them) differs from what
# clang-format makes of it.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
file(STRINGS ${SOURCE_DIR}/scripts/source-folders lines REGEX "^(shell|support) ")
set(sources)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[a-z]+ +" "" folder "${line}")
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Formatting differs (run scripts/format.sh):\n${err}")
endif()
