# The XML configuration file: arbitrary bytes are loaded (or refused) and both queries answer.
# Seeds: fuzz/corpus/config_xml (they also run as tests in config_tests).
if(TARGET qvconfig_lib)
  add_executable(config_xml_fuzz ${CMAKE_CURRENT_LIST_DIR}/config_xml_fuzz.cpp)
  target_compile_options(config_xml_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(config_xml_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(config_xml_fuzz PRIVATE qvconfig_lib)
endif()
