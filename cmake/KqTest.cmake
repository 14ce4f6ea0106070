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

# kq_quick_test(NAME [DIR dir] [MODULE APP|CALL|BROWSE|ACCOUNT] [MAIN source] [SOURCES ...]
#               [LIBS ...] [LINT file...] [SERVICES ...] [ENV ...])
#
# A Qt Quick Test runner over the tst_*.qml below DIR (relative to the calling folder, which is
# the default; a file runs just that file). The runner scans DIR recursively: one runner per
# folder. Without MAIN it is tests/ui/QuickTestMain.cpp, which imports Palvox.Ui and, with
# MODULE, that area's module (its plugin is linked here). LINT: the QML test files for qmllint,
# relative to the calling folder.
function(kq_quick_test name)
    cmake_parse_arguments(Q "" "DIR;MODULE;MAIN" "SOURCES;LIBS;LINT;SERVICES;ENV" ${ARGN})
    set(main ${Q_MAIN})
    if(NOT main)
        set(main ${CMAKE_SOURCE_DIR}/tests/ui/QuickTestMain.cpp)
    endif()
    set(libs Qt6::QuickTest Qt6::QuickControls2 kq_ui_sharedplugin)
    if(Q_MODULE)
        string(TOLOWER ${Q_MODULE} module)
        list(APPEND libs kq_ui_${module}plugin)
    endif()
    kq_add_test(${name} SOURCES ${main} ${Q_SOURCES} LIBS ${libs} ${Q_LIBS}
        SERVICES ${Q_SERVICES} ENV ${Q_ENV})
    if(Q_MODULE)
        string(TOUPPER ${Q_MODULE} module)
        target_compile_definitions(${name} PRIVATE KQ_TEST_${module}_MODULE)
    endif()
    set(dir ${Q_DIR})
    if(NOT dir)
        set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${dir}")
    if(Q_LINT)
        kq_qml_lint(${name} FILES ${Q_LINT})
    endif()
endfunction()
