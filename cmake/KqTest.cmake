# kq_add_test(NAME SOURCES ... [LIBS ...] [SERVICES ...] [LABELS ...] [ENV ...] [TIMEOUT s])
#
# SERVICES picks what scripts/with-services starts around the test: any of
# dbus keyring pulse x11 sip. A test without SERVICES runs bare, with a throwaway HOME.
set(KQ_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(KQ_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

function(kq_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;SERVICES;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    kq_warnings(${name})
    # A test without SERVICES still gets a throwaway HOME, but no services.
    set(services --none)
    foreach(s ${T_SERVICES})
        list(APPEND services --${s})
    endforeach()
    add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-services ${services} -- $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(labels ${T_LABELS})
    if(T_SERVICES)
        list(APPEND labels services ${T_SERVICES})
    else()
        list(APPEND labels unit)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${labels}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};KQ_BINARY_DIR=${CMAKE_BINARY_DIR};QT_MEDIA_BACKEND=gstreamer;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;LSAN_OPTIONS=suppressions=${KQ_LSAN_SUPP}:print_suppressions=0;${T_ENV}")
endfunction()
