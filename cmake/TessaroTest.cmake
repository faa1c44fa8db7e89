# tessaro_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <s>]
#                  [GROUPS <group>=<prefix>[,<prefix>...]...])
# Builds one Qt Test executable and registers it with ctest. Each test runs offscreen with
# its own program folder and config folder (the test's fixtures may make their own too).
# With GROUPS the executable is registered as one ctest entry per group, <name>_<group>, each
# running the test functions whose names begin with one of the group's prefixes (a function goes to
# the first group that names it), and <name>_other for the functions no group names
# (cmake/RunTestGroup.cmake); TIMEOUT then applies to each group.
function(tessaro_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;GROUPS" ${ARGN})
    # A test started without the variables below (by hand, outside ctest) ends at once and names them
    # (tests/support/TestEnvironment.cpp).
    add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:tessaro_test_environment>)
    # Every test installs the test switches (tests/support/TestSeams.h) in its set-up.
    target_link_libraries(${name} PRIVATE tessaro_common_cfg Qt6::Test tessaro_test_seams ${T_LIBS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(entries ${name})
    if(T_GROUPS)
        set(entries "")
        foreach(group IN LISTS T_GROUPS)
            if(NOT group MATCHES "^([a-z]+)=[A-Za-z0-9_]+(,[A-Za-z0-9_]+)*$")
                message(FATAL_ERROR "${name}: a group is <group>=<prefix>[,<prefix>...], not \"${group}\"")
            endif()
            list(APPEND entries ${name}_${CMAKE_MATCH_1})
        endforeach()
        list(APPEND entries ${name}_other)
        foreach(entry IN LISTS entries)
            string(REPLACE "${name}_" "" group "${entry}")
            add_test(NAME ${entry}
                     COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunTestGroup.cmake
                             $<TARGET_FILE:${name}> ${group} ${T_GROUPS})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${entries} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARO_TEST_JOURNAL=1;TESSARO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# tessaro_run_test_under(<name> <locale>...)
# Runs the (ungrouped) test <name> once more under each system language, as ctest entry
# <name>_<locale> (LANG and LC_ALL set to <locale>.UTF-8), so that what it checks holds there too
# whatever language the suite itself runs under. scripts/install-deps.sh generates the locales.
function(tessaro_run_test_under name)
    foreach(locale IN LISTS ARGN)
        add_test(NAME ${name}_${locale} COMMAND ${name})
        get_test_property(${name} TIMEOUT timeout)
        get_test_property(${name} LABELS labels)
        set_tests_properties(${name}_${locale} PROPERTIES
            TIMEOUT ${timeout}
            LABELS "${labels}"
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARO_TEST_JOURNAL=1;TESSARO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR};LANG=${locale}.UTF-8;LC_ALL=${locale}.UTF-8")
    endforeach()
endfunction()
