# kq_qml_lint(TARGET [FILES file...])
#
# Registers the ctest qmllint_TARGET: qmllint over the QML files of the module TARGET (or over
# FILES, for QML outside a module, such as Qt Quick Test files), against the modules this build
# writes to QT_QML_OUTPUT_DIRECTORY. Every warning fails the test. Each QML module calls it
# right after qt_add_qml_module.
function(kq_qml_lint target)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(L "" "" "FILES" ${ARGN})
    set(files ${L_FILES})
    if(NOT files)
        get_target_property(files ${target} QT_QML_LINT_FILES)
    endif()
    if(NOT files)
        return()
    endif()
    set(imports -I ${QT_QML_OUTPUT_DIRECTORY})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        # An application's own module lies below its build directory.
        list(APPEND imports -I ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    add_test(NAME qmllint_${target}
        COMMAND Qt6::qmllint ${imports} ${files}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(qmllint_${target} PROPERTIES LABELS "unit;qml")
endfunction()

# The C++ types of a domain library, described for the QML type registrar, so a QML module
# above can name them with QML_FOREIGN without the library itself knowing QML.
function(kq_qml_describe_types target)
    qt_extract_metatypes(${target})
endfunction()
