# tessaro_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <s>])
# Builds one Qt Test executable and registers it with ctest. Each test runs offscreen with
# its own program folder and config folder (the test's fixtures may make their own too).
function(tessaro_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # Every test installs the test switches (tests/support/TestSeams.h) in its set-up.
    target_link_libraries(${name} PRIVATE tessaro_common_cfg Qt6::Test tessaro_test_seams ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARO_TEST_JOURNAL=1;TESSARO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
