# Shared build conventions: every folder with a CMakeLists.txt is one library (or one test
# executable under tests/), its sources are the .cpp files of the folder, and files ending in
# _win32.cpp or _posix.cpp are only built for their platform.

function(lodestar_collect_sources out dir)
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    set(kept "")
    foreach(src IN LISTS sources)
        if(src MATCHES "_win32\\.(cpp|c)$" AND NOT WIN32)
            continue()
        endif()
        if(src MATCHES "_posix\\.(cpp|c)$" AND WIN32)
            continue()
        endif()
        list(APPEND kept "${src}")
    endforeach()
    set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# lodestar_library(name [DEPS target...] [SYSTEM_LIBS lib...])
function(lodestar_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_LIBS" ${ARGN})
    lodestar_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${LODESTAR_SPARSEHASH_INCLUDE})
        target_link_libraries(${name} PUBLIC lodestar_options ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${LODESTAR_SPARSEHASH_INCLUDE})
        target_link_libraries(${name} INTERFACE lodestar_options ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
    endif()
endfunction()

# lodestar_test(name [DEPS target...] [FOREGROUND filter]): one GoogleTest executable from the
# folder's sources, discovered when ctest runs (discovery needs Wine, which the build itself does
# not). Tests matching the GoogleTest filter FOREGROUND raise windows and take the foreground, so
# they hold the "foreground" lock and never run beside each other.
function(lodestar_test name)
    cmake_parse_arguments(ARG "" "FOREGROUND" "DEPS" ${ARGN})
    lodestar_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} lodestar_test_main)
    set(filter "")
    if(ARG_FOREGROUND)
        set(filter TEST_FILTER "-${ARG_FOREGROUND}")
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${ARG_FOREGROUND}"
            PROPERTIES TIMEOUT 300 RESOURCE_LOCK foreground)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        ${filter}
        PROPERTIES TIMEOUT 300)
endfunction()

# Adds every direct child folder of the current folder that has a CMakeLists.txt.
function(lodestar_add_child_directories)
    file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
            add_subdirectory("${child}")
        endif()
    endforeach()
endfunction()

# lodestar_bench(name [DEPS target...]): one benchmark program from the folder's sources, placed in
# <build>/benchmarks/ and collected under the `benchmarks` target. Benchmarks are run by hand
# (scripts/bench), never as tests.
function(lodestar_bench name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    lodestar_collect_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} lodestar_options)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
    add_dependencies(benchmarks ${name})
endfunction()
