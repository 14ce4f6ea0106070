# kq_add_test(NAME SOURCES ... [LIBS ...] [SERVICES ...] [LABELS ...] [ENV ...] [TIMEOUT s]
#             [COST s])
#
# SERVICES picks what scripts/with-services starts around the test: any of
# dbus keyring pulse x11 sip. A test without SERVICES runs bare, with a throwaway HOME.
# COST: about how many seconds the test takes alone, for one that takes long (most of it waiting
# on timers, peers or processes): ctest starts the costliest first, so that the run does not end
# waiting on one of them. It goes by the times of earlier runs once it has them; a fresh build
# (CI) has none.
set(KQ_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(KQ_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
# What every test runs with: offscreen windows, the sanitizers stopping at the first fault.
set(KQ_TEST_ENV
    QT_QPA_PLATFORM=offscreen
    KQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    KQ_BINARY_DIR=${CMAKE_BINARY_DIR}
    PALVOX_KQ_MODULE_DIR=${CMAKE_BINARY_DIR}/src/app
    QT_MEDIA_BACKEND=gstreamer
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    LSAN_OPTIONS=suppressions=${KQ_LSAN_SUPP}:print_suppressions=0)

# kq_test_command(NAME COMMAND cmd... [SERVICES ...] [LABELS ...] [ENV ...] [TIMEOUT s] [COST s])
#
# The ctest NAME running cmd under scripts/with-services with the services asked for, the
# common environment (KQ_TEST_ENV) and then ENV, which may override it.
function(kq_test_command name)
    cmake_parse_arguments(T "" "TIMEOUT;COST" "COMMAND;SERVICES;LABELS;ENV" ${ARGN})
    # A test without SERVICES still gets a throwaway HOME, but no services.
    set(services --none)
    foreach(s ${T_SERVICES})
        list(APPEND services --${s})
    endforeach()
    add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-services ${services} -- ${T_COMMAND})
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
        ENVIRONMENT "${KQ_TEST_ENV};${T_ENV}")
    if(T_COST)
        set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
    # The tests that draw on a real X server keep a core busy each: at most as many of them at
    # once as there are cores (scripts/test runs twice as many tests as cores), while lighter
    # tests fill the other slots. Those with SIP peers or a sound server mostly wait on them
    # (a tenth to a third of a core) and take one slot, as the other tests do.
    if(T_SERVICES MATCHES "x11")
        set_tests_properties(${name} PROPERTIES PROCESSORS 2)
    endif()
endfunction()

function(kq_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT;COST" "SOURCES;LIBS;SERVICES;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    kq_warnings(${name})
    kq_test_command(${name} COMMAND $<TARGET_FILE:${name}> SERVICES ${T_SERVICES}
        LABELS ${T_LABELS} ENV ${T_ENV} TIMEOUT ${T_TIMEOUT} COST ${T_COST})
endfunction()

# The one Qt Quick Test runner of the QML tests that need no setup of their own: every QML
# module of the app linked in, tests/ui/QuickTestMain.cpp as its main. kq_quick_test adds the
# fixtures of its tests to it.
function(kq_qml_runner)
    if(TARGET kq_qml_runner)
        return()
    endif()
    add_executable(kq_qml_runner ${CMAKE_SOURCE_DIR}/tests/ui/QuickTestMain.cpp)
    target_link_libraries(kq_qml_runner PRIVATE Qt6::Test Qt6::QuickTest Qt6::QuickControls2
        kq_ui_sharedplugin kq_ui_servicesplugin kq_ui_appplugin kq_ui_callplugin
        kq_ui_browseplugin kq_ui_accountplugin kq_test_valuesplugin kq_test_recentsplugin
        # Its set-up hands the views their theme through Services.
        kq_ui_shared kq_ui_services)
    target_include_directories(kq_qml_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    kq_warnings(kq_qml_runner)
endfunction()

# kq_quick_test(NAME [DIR dir] [MODULE APP|CALL|BROWSE|ACCOUNT] [MAIN source] [SOURCES ...]
#               [LIBS ...] [LINT file...] [SERVICES ...] [ENV ...] [TIMEOUT s] [COST s])
#
# The ctest NAME: a Qt Quick Test runner given DIR with -input, which runs the tst_*.qml below
# it (DIR is relative to the calling folder, which is the default; a file runs just that file).
# Without MAIN that is the shared runner (kq_qml_runner), which imports every module of the
# app (MODULE is accepted for older callers and not needed); SOURCES and LIBS then make the
# object library NAME, linked into the shared runner, so its fixtures register their types
# there (target_include_directories(NAME ...) and the like apply to them). With MAIN, NAME is
# an executable of its own around that setup. LINT: the QML test files for qmllint, relative to
# the calling folder.
function(kq_quick_test name)
    cmake_parse_arguments(Q "" "DIR;MODULE;MAIN;TIMEOUT;COST" "SOURCES;LIBS;LINT;SERVICES;ENV"
        ${ARGN})
    set(dir ${Q_DIR})
    if(NOT dir)
        set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(libs Qt6::Test Qt6::QuickTest Qt6::QuickControls2 kq_ui_sharedplugin ${Q_LIBS})
    if(Q_MAIN)
        add_executable(${name} ${Q_MAIN} ${Q_SOURCES})
        target_link_libraries(${name} PRIVATE ${libs})
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
        # Run by hand without -input, it runs the same QML.
        target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${dir}")
        if(Q_MODULE)
            string(TOLOWER ${Q_MODULE} module)
            target_link_libraries(${name} PRIVATE kq_ui_${module}plugin)
            string(TOUPPER ${Q_MODULE} module)
            target_compile_definitions(${name} PRIVATE KQ_TEST_${module}_MODULE)
        endif()
        kq_warnings(${name})
        set(runner ${name})
    else()
        kq_qml_runner()
        if(Q_SOURCES)
            add_library(${name} OBJECT ${Q_SOURCES})
            target_link_libraries(${name} PUBLIC ${libs})
            target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/tests)
            kq_warnings(${name})
        else()
            add_library(${name} INTERFACE)
            target_link_libraries(${name} INTERFACE ${libs})
        endif()
        target_link_libraries(kq_qml_runner PRIVATE ${name})
        set(runner kq_qml_runner)
    endif()
    set(command $<TARGET_FILE:${runner}> -input ${dir})
    kq_test_command(${name} COMMAND ${command} SERVICES ${Q_SERVICES} LABELS qml ENV ${Q_ENV}
        TIMEOUT ${Q_TIMEOUT} COST ${Q_COST})
    # What kq_quick_pictures runs again.
    set_property(GLOBAL PROPERTY KQ_QUICK_${name} "${runner};${dir};${Q_SERVICES}")
    set_property(GLOBAL PROPERTY KQ_QUICK_ENV_${name} "${Q_ENV}")
    if(Q_LINT)
        kq_qml_lint(${name} FILES ${Q_LINT})
    endif()
endfunction()

# kq_quick_pictures(TEST NAME [INPUT file|dir] [FUNCTIONS TestCase::function...])
#
# Pictures from the Qt Quick tests of the kq_quick_test TEST, once per palette, as the tests
# pictures_NAME_light and pictures_NAME_dark: the same runner, services and environment, and
# KQ_COLOR_SCHEME and KQ_PICTURES_DIR (<build>/pictures/NAME) set, which the tests read to save
# their pictures. INPUT (relative to the calling folder) replaces the test's own QML; FUNCTIONS
# runs only the functions that take the pictures.
function(kq_quick_pictures)
    cmake_parse_arguments(P "" "TEST;NAME;INPUT" "FUNCTIONS" ${ARGN})
    get_property(quick GLOBAL PROPERTY KQ_QUICK_${P_TEST})
    get_property(env GLOBAL PROPERTY KQ_QUICK_ENV_${P_TEST})
    if(NOT quick)
        message(FATAL_ERROR "kq_quick_pictures: ${P_TEST} is no kq_quick_test")
    endif()
    list(POP_FRONT quick runner dir)
    set(services ${quick})
    if(P_INPUT)
        get_filename_component(dir ${P_INPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(out ${CMAKE_BINARY_DIR}/pictures/${P_NAME})
    file(MAKE_DIRECTORY ${out})
    foreach(scheme light dark)
        kq_test_command(pictures_${P_NAME}_${scheme}
            COMMAND $<TARGET_FILE:${runner}> -input ${dir} ${P_FUNCTIONS}
            SERVICES ${services} LABELS qml pictures
            ENV ${env} KQ_COLOR_SCHEME=${scheme} KQ_PICTURES_DIR=${out})
    endforeach()
endfunction()
