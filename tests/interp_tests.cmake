# The interpreter's tests: hand-built object images run in-process, programs
# compiled in-process and run, and the vantri-run command itself.
add_executable(interp_test ${CMAKE_CURRENT_LIST_DIR}/interp_test.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp)
target_link_libraries(interp_test PRIVATE vantri_interp vantri_driver GTest::gtest GTest::gtest_main)
target_compile_definitions(interp_test PRIVATE
  VANTRI_ROOT="${PROJECT_SOURCE_DIR}"
  VANTRI_RUN="$<TARGET_FILE:vantri-run>")
add_dependencies(interp_test vantri-run)
gtest_discover_tests(interp_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
