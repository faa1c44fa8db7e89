# tessaro_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <s>])
# Builds one Qt Test executable and registers it with ctest. Each test runs offscreen with
# its own program folder and config folder (the test's fixtures may make their own too).
function(tessaro_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # The model is linked whole: its units are made by a factory that registers itself, whether or
    # not the test names it (tessaro_lib and tessaro_windows bring it so already).
    set(libs)
    foreach(lib ${T_LIBS})
        if(lib STREQUAL "tessaro_model")
            list(APPEND libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessaro_model>")
        else()
            list(APPEND libs ${lib})
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE tessaro_common_cfg Qt6::Test ${libs})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARO_TEST_JOURNAL=1;TESSARO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
