# The resource section of a module (.qvrsrc): an ELF file (input starting "\x7fELF") or the
# section's bytes alone, then every entry's data as the resource and version functions read it.
# Seeds: fuzz/corpus/resource_section (run as tests in config_platform_tests).
add_executable(resource_section_fuzz ${CMAKE_CURRENT_LIST_DIR}/resource_section_fuzz.cpp)
target_compile_options(resource_section_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(resource_section_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(resource_section_fuzz PRIVATE qvplatform)
