# qv_add_resources(TARGET DESCRIPTION): gives a module we build its resource section.
#
# DESCRIPTION is a JSON resource description (format in tools/qvrc/resource_compiler.h). It is
# first configured with @ONLY, so it may say "@PROJECT_VERSION@". qvrc turns it into a C++ source
# holding the section's bytes in the ".qvrsrc" section, compiled into the target: no assembler,
# no post-link step, and the object changes whenever the bytes do (ccache hashes the source).
function(qv_add_resources target description)
  get_filename_component(_abs ${description} ABSOLUTE)
  get_filename_component(_name ${description} NAME)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/qvrsrc/${target})
  configure_file(${_abs} ${_dir}/${_name} @ONLY)
  add_custom_command(
    OUTPUT ${_dir}/resources.cpp ${_dir}/resources.bin
    COMMAND qvrc ${_dir}/${_name} --source ${_dir}/resources.cpp --binary ${_dir}/resources.bin
    DEPENDS qvrc ${_dir}/${_name}
    COMMENT "Resource section of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_dir}/resources.cpp)
endfunction()
