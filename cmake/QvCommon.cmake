# Compiler settings shared by every target of the project.
add_compile_options(-Wall -Wextra)
# Warnings stop the build in the presets and in CI, where the compiler is the one the code is
# checked with; a plain build (a packager's, another compiler version) only reports them.
option(QV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (ON in the CMake presets)" OFF)
if(QV_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# Designated initialisers that name only some members are the intended style for test records.
add_compile_options(-Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 raises false positives from its own headers at -O2 with these.
  add_compile_options(-Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
endif()

if(QV_SANITIZE)
  string(REPLACE ";" "," _qv_san "${QV_SANITIZE}")
  add_compile_options(-fsanitize=${_qv_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_qv_san})
endif()

# qv_add_to_every_executable(SOURCE): adds SOURCE to every executable defined so far, in this
# folder and every folder below it.
function(qv_add_to_every_executable source)
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${source})
      endif()
    endforeach()
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
endfunction()

# Every module we build is a project target; the source tree root is the include root,
# so headers are named by their subsystem: "platform/win/types.h", "devmode/oem_devmode.h".
set(QV_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)

# qv_add_gtest(NAME SOURCES... LIBS ...): one GoogleTest executable registered with ctest. Every
# test it holds carries one label, its subsystem: the folder below tests/unit ("ctest -L
# device"); a test folder elsewhere below tests/ gives its own name ("e2e"). One label only,
# because gtest_discover_tests splits a list-valued property.
function(qv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  qv_test_label(label)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main qv_test_support)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QV_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                  LABELS ${label})
endfunction()

# The subsystem label of tests registered from the current folder: tests/unit/<subsystem>/...
# gives <subsystem>, tests/<folder>/... gives <folder>. Any other way of registering a test
# (add_test) must set this label too.
function(qv_test_label out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  set(first "")
  if(parts)
    list(GET parts 0 first)
  endif()
  if(first STREQUAL "unit")
    list(LENGTH parts count)
    if(count LESS 2)
      message(FATAL_ERROR "tests registered in tests/unit itself: put them in tests/unit/<subsystem>")
    endif()
    list(GET parts 1 first)
  endif()
  if(first STREQUAL "" OR first STREQUAL "..")
    message(FATAL_ERROR "tests registered outside tests/ (${CMAKE_CURRENT_SOURCE_DIR}) have no subsystem label")
  endif()
  set(${out} ${first} PARENT_SCOPE)
endfunction()
