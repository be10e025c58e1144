# Makes the release twice, from two clones of the committed tree in different
# folders, and expects the same files byte for byte. Each tree goes through
# the release workflow's steps one test at a time, so that CTest reports each
# as it ends; the second tree's files are made a whole build after the
# first's, well past zip's two-second times. Says "skipped:", with git's
# words, where git finds no commit.
#   cmake -DSOURCE_DIR= -DWORK_DIR= -DTREE=one|another -DSTEP=configure|build|test|dist -P release.cmake
#   cmake -DSOURCE_DIR= -DWORK_DIR= -DSTEP=compare -P release.cmake
# With -DDISTS=<folder>;<folder>, compare compares those two release folders
# instead: CI compares a release made by a user without root with root's.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --verify -q HEAD
  RESULT_VARIABLE no_commit OUTPUT_QUIET ERROR_VARIABLE why)
if(no_commit)
  string(REGEX REPLACE "[ \t\n]+" " " why "${why}")
  message(STATUS "skipped: git finds no commit in ${SOURCE_DIR}: ${why}")
  return()
endif()
set(one ${WORK_DIR}/one/anykey)
set(another ${WORK_DIR}/another/place/anykey-src)

if(STEP STREQUAL "compare")
  if(NOT DISTS)
    set(DISTS ${one}/build/release/dist ${another}/build/release/dist)
  endif()
  list(GET DISTS 0 dist_a)
  list(GET DISTS 1 dist_b)
  # In each folder, the files that SHA256SUMS names and no others; then the
  # same bytes in both, and where they differ, what differs.
  foreach(dist ${dist_a} ${dist_b})
    file(GLOB files RELATIVE ${dist} ${dist}/*)
    list(REMOVE_ITEM files SHA256SUMS)
    file(STRINGS ${dist}/SHA256SUMS listed)
    list(TRANSFORM listed REPLACE "^[0-9a-f]+  " "")
    list(SORT files)
    list(SORT listed)
    if(NOT files OR NOT files STREQUAL listed)
      message(FATAL_ERROR "the release files in ${dist} (${files}) are not those SHA256SUMS "
        "names (${listed})")
    endif()
  endforeach()
  find_program(diffoscope diffoscope)
  set(different "")
  foreach(name IN LISTS files ITEMS SHA256SUMS)
    set(a ${dist_a}/${name})
    set(b ${dist_b}/${name})
    file(SHA256 ${a} sum_a)
    file(SHA256 ${b} sum_b)
    message(STATUS "${sum_a}  ${name}")
    if(NOT sum_a STREQUAL sum_b)
      list(APPEND different ${name})
      if(diffoscope)
        execute_process(COMMAND ${diffoscope} --no-progress --text - ${a} ${b})
      else()
        execute_process(COMMAND cmp ${a} ${b})  # the first byte that differs
      endif()
    endif()
  endforeach()
  if(different)
    message(FATAL_ERROR "the two releases differ: ${different}")
  endif()
  return()
endif()

set(clone ${${TREE}})
if(STEP STREQUAL "configure")
  file(REMOVE_RECURSE ${clone})
  execute_process(COMMAND git clone -q ${SOURCE_DIR} ${clone} COMMAND_ERROR_IS_FATAL ANY)
endif()
# The release command's own steps, from its workflow preset, so that a tree
# is made exactly as the command makes it in a fresh checkout.
file(READ ${clone}/CMakePresets.json presets)
string(JSON workflows LENGTH "${presets}" workflowPresets)
math(EXPR last "${workflows} - 1")
set(steps "[]")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" workflowPresets ${i} name)
  if(name STREQUAL "release")
    string(JSON steps GET "${presets}" workflowPresets ${i} steps)
  endif()
endforeach()
set(command_configure ${CMAKE_COMMAND} --preset)
set(command_build ${CMAKE_COMMAND} --build --preset)
set(command_test ${CMAKE_CTEST_COMMAND} --preset)
set(names configure build test dist)  # the tests' names for its steps, in order
list(FIND names ${STEP} index)
string(JSON count LENGTH "${steps}")
list(LENGTH names expected)
if(count EQUAL expected)
  string(JSON type GET "${steps}" ${index} type)
  string(JSON preset GET "${steps}" ${index} name)
endif()
if(NOT count EQUAL expected OR NOT DEFINED command_${type})
  message(FATAL_ERROR "the release workflow's steps are not configure, build, test and build: ${steps}")
endif()
# The commit's date, as for a packager who sets nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH ${command_${type}} ${preset}
  WORKING_DIRECTORY ${clone} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${STEP} (${type} preset ${preset}) in ${clone} failed:\n${out}")
endif()
