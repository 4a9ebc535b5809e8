# The interpreter's tests run hand-built object images in-process.
add_executable(interp_test ${CMAKE_CURRENT_LIST_DIR}/interp_test.cpp)
target_link_libraries(interp_test PRIVATE vantri_interp GTest::gtest GTest::gtest_main)
target_compile_definitions(interp_test PRIVATE VANTRI_ROOT="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(interp_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
