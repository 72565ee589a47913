# Outside text through the PJL filter, the user-name rule and the job-name line, checked against
# what a quoted PJL value may hold. Seeds: fuzz/corpus/pjl_text (also run by inject_tests).
add_executable(pjl_text_fuzz ${CMAKE_CURRENT_LIST_DIR}/pjl_text.cpp)
target_link_libraries(pjl_text_fuzz PRIVATE qvinject)
target_compile_options(pjl_text_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(pjl_text_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
