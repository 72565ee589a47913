# Saving arbitrary previous-release tray and media lists with arbitrary counts.
add_executable(upgrade_list_fuzz ${CMAKE_CURRENT_LIST_DIR}/upgrade_list.cpp)
target_link_libraries(upgrade_list_fuzz PRIVATE qvdevmode_ops)
target_compile_options(upgrade_list_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(upgrade_list_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
