# The disassembler's tests build their object files by hand.
add_executable(disasm_test ${CMAKE_CURRENT_LIST_DIR}/disasm_test.cpp)
target_link_libraries(disasm_test PRIVATE vantri_disasm vantri_codegen GTest::gtest GTest::gtest_main)
gtest_discover_tests(disasm_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
