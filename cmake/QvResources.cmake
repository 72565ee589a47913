# qv_add_resources(TARGET [DESCRIPTION]): gives a module we build its resource section.
#
# DESCRIPTION is a JSON resource description (format in tools/qvrc/resource_compiler.h). It is
# first configured with @ONLY, so it may say "@PROJECT_VERSION@". Without one, the module gets
# version information only: the project's version and its target name as "FileDescription".
# qvrc turns the description into a C++ source holding the section's bytes in the ".qvrsrc"
# section, compiled into the target: no assembler, no post-link step, and the object changes
# whenever the bytes do (ccache hashes the source).
set(QV_DEFAULT_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/default_resources.json.in)

function(qv_add_resources target)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/qvrsrc/${target})
  if(ARGC GREATER 1)
    get_filename_component(_abs ${ARGV1} ABSOLUTE)
  else()
    set(_abs ${QV_DEFAULT_RESOURCES})
  endif()
  set(QV_RESOURCE_TARGET ${target})
  configure_file(${_abs} ${_dir}/resources.json @ONLY)
  add_custom_command(
    OUTPUT ${_dir}/resources.cpp ${_dir}/resources.bin
    COMMAND qvrc ${_dir}/resources.json --source ${_dir}/resources.cpp --binary ${_dir}/resources.bin
    DEPENDS qvrc ${_dir}/resources.json
    COMMENT "Resource section of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_dir}/resources.cpp)
endfunction()
