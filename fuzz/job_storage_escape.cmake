# Escape 3900 and the job-storage writer on arbitrary device-mode fields, printer data and
# output sizes.
add_executable(job_storage_escape_fuzz ${CMAKE_CURRENT_LIST_DIR}/job_storage_escape.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp)
target_include_directories(job_storage_escape_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(job_storage_escape_fuzz PRIVATE qvinject)
target_compile_options(job_storage_escape_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(job_storage_escape_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
