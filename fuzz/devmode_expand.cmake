# Expanding and converting arbitrary private device modes.
add_executable(devmode_expand_fuzz ${CMAKE_CURRENT_LIST_DIR}/devmode_expand.cpp)
target_link_libraries(devmode_expand_fuzz PRIVATE qvdevmode_lib)
target_compile_options(devmode_expand_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(devmode_expand_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
