# The interpreter's tests: hand-built object images run in-process, programs
# compiled in-process and run, and the vantri-run command itself. They run
# twice: on the machine as vantri-run has it and on the one built with a
# switch instead of computed goto.
function(vantri_interp_test name library prefix)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/interp_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp)
  target_link_libraries(${name} PRIVATE ${library} vantri_driver GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTRI_ROOT="${PROJECT_SOURCE_DIR}"
    VANTRI_RUN="$<TARGET_FILE:vantri-run>")
  add_dependencies(${name} vantri-run)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${prefix}")
endfunction()

vantri_interp_test(interp_test vantri_interp "")
vantri_interp_test(interp_test_switch vantri_interp_switch "switch.")

# fused_forms.inc is what the table of fused families gives.
add_test(NAME FusedForms.ListIsWhatTheTableGives
         COMMAND vantri-fused-forms ${PROJECT_SOURCE_DIR}/src/interp/fused_forms.inc)
